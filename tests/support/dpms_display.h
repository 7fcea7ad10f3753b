#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

// An X server that speaks just enough of the protocol to keep a screen on with, for a server with
// DPMS, which none of the X servers the tests can start has: the connection set-up (one screen, one
// pixmap format, one visual, in the byte order the client asks), QueryExtension (the screen saver
// extension and DPMS present as offered, every other one absent), GetInputFocus (xcb's round trip),
// the core ForceScreenSaver, the screen saver extension's QueryVersion (1.1) and Suspend, and
// DPMS's GetVersion (1.1), Capable, Info, ForceLevel, Enable and Disable, on a DPMS state of its own
// that the requests change: ForceLevel while DPMS is disabled is refused with BadMatch, and Disable
// leaves the power level as it is. Any other request is answered with a BadRequest error, as a
// server answers an opcode it does not know. Listens at 127.0.0.1:6000 + N (ListenAsDisplay); a
// thread of its own accepts and serves every connection, each with its own sequence numbers.
// Name() is "127.0.0.1:N", for DISPLAY. Ends with the object.
class TDpmsDisplay {
public:
  // What the server offers.
  struct TOffer {
    bool ScreenSaver = true;  // the screen saver extension, at version 1.1
    bool Dpms = true;         // the DPMS extension
    bool Capable = true;      // what DPMSCapable answers
    bool Enabled = true;      // DPMS enabled at the start
    std::uint16_t PowerLevel = 0;  // the power level at the start: On (0), Standby, Suspend or Off (3)
    // The request of this record name ("DPMSDisable") is refused with BadAccess and changes
    // nothing; empty: none is.
    const char* Refused = "";
  };

  explicit TDpmsDisplay(const TOffer& Offer);
  ~TDpmsDisplay();
  TDpmsDisplay(const TDpmsDisplay&) = delete;
  TDpmsDisplay& operator=(const TDpmsDisplay&) = delete;

  const std::string& Name() const { return FName; }
  // Every request handled so far, on every connection, in order, a line each: its name, what it
  // carried, and after " -> " what it answered or the error it drew; a DPMS request that changes
  // the state shows the power level and state it left ("DPMSInfo -> Off enabled", "DPMSForceLevel
  // On -> On enabled", "DPMSDisable -> On disabled", "DPMSForceLevel On -> BadMatch"). A request
  // is recorded before it is answered. Any thread.
  std::string Records() const;
  bool DpmsEnabled() const;  // any thread

private:
  struct TClient;
  void Serve();
  // False once the connection is to be closed: the peer's end, or bytes that are no request.
  bool Receive(TClient& Client);
  // The answer to one whole request (a reply, an error, or nothing); records it.
  std::string Answer(TClient& Client, const std::string& Request);
  std::string DpmsState() const;  // with FMutex held: "On enabled"

  const TOffer FOffer;
  std::string FName;
  int FListener = -1;
  int FStop[2] = {-1, -1};  // written to end the serving thread
  mutable std::mutex FMutex;
  std::string FRecords;              // guarded by FMutex
  bool FEnabled;                     // guarded by FMutex
  std::uint16_t FPowerLevel;         // guarded by FMutex
  std::thread FServer;
};
