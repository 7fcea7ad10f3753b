#pragma once

#include <string>
#include <thread>

// A display that goes away after its first client has connected, as an X server that ends (or is
// lost) between a program's check of the display and the toolkit's own connection: a listener at
// 127.0.0.1:6000 + N (ListenAsDisplay) that relays its first connection to a real local X server
// and then stops listening, so that every later connection is refused. Name() is "127.0.0.1:N",
// for DISPLAY. Ends with the object.
class TVanishingDisplay {
public:
  // Server: the real server's display, ":M", reached over its Unix socket.
  explicit TVanishingDisplay(const std::string& Server);
  ~TVanishingDisplay();
  TVanishingDisplay(const TVanishingDisplay&) = delete;
  TVanishingDisplay& operator=(const TVanishingDisplay&) = delete;

  const std::string& Name() const { return FName; }

private:
  void Relay();

  std::string FName;
  std::string FServerPath;
  int FListener = -1;
  int FStop[2] = {-1, -1};  // written to end the relaying thread
  std::thread FRelay;
};
