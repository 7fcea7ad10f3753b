#include "dpms_display.h"

#include <cerrno>
#include <stdexcept>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "loopback.h"
#include "silent_display.h"

namespace {

// The opcodes this server gives its two extensions, from the range the protocol leaves to them.
constexpr std::uint8_t SaverOpcode = 140;
constexpr std::uint8_t DpmsOpcode = 141;
constexpr std::uint8_t SaverFirstEvent = 90;  // the screen saver extension has one event

constexpr std::uint8_t BadRequest = 1;
constexpr std::uint8_t BadValue = 2;
constexpr std::uint8_t BadMatch = 8;
constexpr std::uint8_t BadAccess = 10;
constexpr std::uint8_t BadLength = 16;

constexpr std::uint32_t Root = 0x100;
constexpr std::uint32_t Colormap = 0x101;
constexpr std::uint32_t Visual = 0x102;

enum class TRequest {
  GetInputFocus,
  QueryExtension,
  ForceScreenSaver,
  SaverQueryVersion,
  SaverSuspend,
  DpmsGetVersion,
  DpmsCapable,
  DpmsEnable,
  DpmsDisable,
  DpmsForceLevel,
  DpmsInfo,
};

struct TKnownRequest {
  TRequest Request;
  std::uint8_t Major;
  int Minor;  // -1 for a core request, whose second byte is its own
  std::size_t Size;  // the request's least length in bytes, as xcb pads it
  const char* Name;
};

const TKnownRequest KnownRequests[] = {
    {TRequest::GetInputFocus, 43, -1, 4, "GetInputFocus"},
    {TRequest::QueryExtension, 98, -1, 8, "QueryExtension"},
    {TRequest::ForceScreenSaver, 115, -1, 4, "ForceScreenSaver"},
    {TRequest::SaverQueryVersion, SaverOpcode, 0, 8, "ScreenSaverQueryVersion"},
    {TRequest::SaverSuspend, SaverOpcode, 5, 8, "ScreenSaverSuspend"},
    {TRequest::DpmsGetVersion, DpmsOpcode, 0, 8, "DPMSGetVersion"},
    {TRequest::DpmsCapable, DpmsOpcode, 1, 4, "DPMSCapable"},
    {TRequest::DpmsEnable, DpmsOpcode, 4, 4, "DPMSEnable"},
    {TRequest::DpmsDisable, DpmsOpcode, 5, 4, "DPMSDisable"},
    {TRequest::DpmsForceLevel, DpmsOpcode, 6, 8, "DPMSForceLevel"},
    {TRequest::DpmsInfo, DpmsOpcode, 7, 4, "DPMSInfo"},
};

const char* const PowerLevels[] = {"On", "Standby", "Suspend", "Off"};

std::size_t Padded(std::size_t Bytes) { return (Bytes + 3) / 4 * 4; }

std::uint8_t Byte(const std::string& Bytes, std::size_t At) { return static_cast<std::uint8_t>(Bytes[At]); }

std::string Version(unsigned Major, unsigned Minor) {
  std::string version = std::to_string(Major);
  version += '.';
  version += std::to_string(Minor);
  return version;
}

}  // namespace

// One connection: its socket, the byte order its client chose in the set-up, what has come in and
// not been handled yet, and the sequence number of the last request.
struct TDpmsDisplay::TClient {
  loopback::TFd Fd;
  bool SetUp = false;
  bool BigEndian = false;
  std::string In;
  std::uint16_t Sequence = 0;

  void Put16(std::string& Out, std::uint32_t Value) const {
    const char bytes[2] = {static_cast<char>(Value & 0xff), static_cast<char>((Value >> 8) & 0xff)};
    Out.append(BigEndian ? std::string{bytes[1], bytes[0]} : std::string{bytes[0], bytes[1]});
  }
  void Put32(std::string& Out, std::uint32_t Value) const {
    std::string bytes;
    Put16(bytes, BigEndian ? Value >> 16 : Value & 0xffff);
    Put16(bytes, BigEndian ? Value & 0xffff : Value >> 16);
    Out += bytes;
  }
  std::uint16_t Get16(const std::string& Bytes, std::size_t At) const {
    const std::uint16_t first = Byte(Bytes, At);
    const std::uint16_t second = Byte(Bytes, At + 1);
    return static_cast<std::uint16_t>(BigEndian ? first << 8 | second : second << 8 | first);
  }
  std::uint32_t Get32(const std::string& Bytes, std::size_t At) const {
    const std::uint32_t first = Get16(Bytes, At);
    const std::uint32_t second = Get16(Bytes, At + 2);
    return BigEndian ? first << 16 | second : second << 16 | first;
  }

  // A reply: Data in its second byte, Body from its ninth, 32 bytes in all (no reply here is longer).
  std::string Reply(std::uint8_t Data, const std::string& Body) const {
    std::string reply{'\1', static_cast<char>(Data)};
    Put16(reply, Sequence);
    Put32(reply, 0);
    reply += Body;
    reply.resize(32, '\0');
    return reply;
  }
  std::string Error(std::uint8_t Code, std::uint8_t Major, std::uint8_t Minor) const {
    std::string error{'\0', static_cast<char>(Code)};
    Put16(error, Sequence);
    Put32(error, 0);
    Put16(error, Minor);
    error += static_cast<char>(Major);
    error.resize(32, '\0');
    return error;
  }

  // The set-up's success: one screen of 1024 x 768 at depth 24 with one TrueColor visual.
  std::string SetUpReply() const {
    const std::string vendor = "quelt stand-in";
    std::string data;
    Put32(data, 1);           // release number
    Put32(data, 0x00200000);  // resource-id-base
    Put32(data, 0x001fffff);  // resource-id-mask
    Put32(data, 0);           // motion-buffer-size
    Put16(data, static_cast<std::uint32_t>(vendor.size()));
    Put16(data, 0xffff);  // maximum-request-length
    // One screen, one pixmap format; images and bitmaps in the client's own order; keycodes 8-255.
    data += std::string{'\1', '\1', static_cast<char>(BigEndian), static_cast<char>(BigEndian), 32, 32, 8,
                        static_cast<char>(255)};
    Put32(data, 0);
    data += vendor;
    data.resize(Padded(data.size()), '\0');
    data += std::string{24, 32, 32, 0, 0, 0, 0, 0};  // depth, bits per pixel, scanline pad
    Put32(data, Root);
    Put32(data, Colormap);
    Put32(data, 0xffffff);  // white pixel
    Put32(data, 0);         // black pixel
    Put32(data, 0);         // current input masks
    for (std::uint32_t size : {1024, 768, 270, 203, 1, 1}) Put16(data, size);  // pixels, millimetres, maps
    Put32(data, Visual);
    data += std::string{0, 0, 24, 1};  // backing stores Never, no save-unders, root depth, one depth
    data += std::string{24, 0};
    Put16(data, 1);  // one visual of that depth
    Put32(data, 0);
    Put32(data, Visual);
    data += std::string{4, 8};  // TrueColor, 8 bits per RGB value
    Put16(data, 256);
    for (std::uint32_t mask : {0xff0000, 0xff00, 0xff, 0}) Put32(data, mask);
    std::string reply{'\1', '\0'};
    Put16(reply, 11);
    Put16(reply, 0);
    Put16(reply, static_cast<std::uint32_t>(data.size() / 4));
    return reply + data;
  }
};

TDpmsDisplay::TDpmsDisplay(const TOffer& Offer) : FOffer(Offer), FEnabled(FOffer.Enabled), FPowerLevel(FOffer.PowerLevel) {
  FListener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (FListener < 0 || pipe2(FStop, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a DPMS display");
  FName = ListenAsDisplay(FListener);
  FServer = std::thread(&TDpmsDisplay::Serve, this);
}

TDpmsDisplay::~TDpmsDisplay() {
  const char stop = 1;
  // Dropped on purpose if it fails: the pipe is empty and ours, so it cannot.
  (void)!write(FStop[1], &stop, 1);
  FServer.join();
  close(FStop[0]);
  close(FStop[1]);
  close(FListener);
}

std::string TDpmsDisplay::Records() const {
  const std::lock_guard<std::mutex> lock(FMutex);
  return FRecords;
}

bool TDpmsDisplay::DpmsEnabled() const {
  const std::lock_guard<std::mutex> lock(FMutex);
  return FEnabled;
}

std::string TDpmsDisplay::DpmsState() const {
  std::string state = PowerLevels[FPowerLevel];
  state += FEnabled ? " enabled" : " disabled";
  return state;
}

void TDpmsDisplay::Serve() {
  std::vector<TClient> clients;
  for (;;) {
    std::vector<pollfd> wait{{FListener, POLLIN, 0}, {FStop[0], POLLIN, 0}};
    for (const TClient& client : clients) wait.push_back({client.Fd.Get(), POLLIN, 0});
    if (poll(wait.data(), wait.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if ((wait[1].revents & POLLIN) != 0) return;
    std::vector<TClient> open;
    for (std::size_t i = 0; i < clients.size(); ++i) {
      if (wait[2 + i].revents == 0 || Receive(clients[i])) open.push_back(std::move(clients[i]));
    }
    clients = std::move(open);
    if ((wait[0].revents & POLLIN) != 0) {
      TClient client;
      client.Fd = loopback::TFd(accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC));
      if (client.Fd.Valid()) clients.push_back(std::move(client));
    }
  }
}

bool TDpmsDisplay::Receive(TClient& Client) {
  char buffer[4096];
  const ssize_t got = recv(Client.Fd.Get(), buffer, sizeof buffer, 0);
  if (got <= 0) return false;
  Client.In.append(buffer, static_cast<std::size_t>(got));
  std::string out;
  if (!Client.SetUp) {
    if (Client.In[0] != 'l' && Client.In[0] != 'B') return false;
    Client.BigEndian = Client.In[0] == 'B';
    if (Client.In.size() < 12) return true;
    // The authorization the client offers is taken unread: this server lets everyone in.
    const std::size_t size = 12 + Padded(Client.Get16(Client.In, 6)) + Padded(Client.Get16(Client.In, 8));
    if (Client.In.size() < size) return true;
    Client.In.erase(0, size);
    Client.SetUp = true;
    out = Client.SetUpReply();
  }
  while (Client.In.size() >= 4) {
    // Length 0 would be a big request, which only a server that enabled them takes.
    const std::size_t size = std::size_t{Client.Get16(Client.In, 2)} * 4;
    if (size == 0) return false;
    if (Client.In.size() < size) break;
    ++Client.Sequence;
    out += Answer(Client, Client.In.substr(0, size));
    Client.In.erase(0, size);
  }
  for (std::size_t sent = 0; sent < out.size();) {
    const ssize_t n = send(Client.Fd.Get(), out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

std::string TDpmsDisplay::Answer(TClient& Client, const std::string& Request) {
  const std::uint8_t major = Byte(Request, 0);
  const std::uint8_t minor = Byte(Request, 1);
  const TKnownRequest* known = nullptr;
  for (const TKnownRequest& candidate : KnownRequests) {
    const bool offered = candidate.Major == SaverOpcode ? FOffer.ScreenSaver
                         : candidate.Major == DpmsOpcode ? FOffer.Dpms
                                                         : true;
    if (offered && candidate.Major == major && (candidate.Minor < 0 || candidate.Minor == minor)) known = &candidate;
  }
  const std::lock_guard<std::mutex> lock(FMutex);
  if (known == nullptr) {
    FRecords += "Request ";
    FRecords += Version(major, minor);
    FRecords += " -> BadRequest\n";
    return Client.Error(BadRequest, major, minor);
  }
  // The line is written straight onto the records, under the lock.
  std::string& record = FRecords;
  record += known->Name;
  const std::size_t nameSize =
      known->Request == TRequest::QueryExtension && Request.size() >= known->Size ? Client.Get16(Request, 4) : 0;
  if (Request.size() < known->Size + nameSize) {
    record += " -> BadLength\n";
    return Client.Error(BadLength, major, minor);
  }
  const std::uint16_t level = known->Request == TRequest::DpmsForceLevel ? Client.Get16(Request, 4) : 0;
  std::string argument;
  switch (known->Request) {
    case TRequest::QueryExtension: argument = Request.substr(8, nameSize); break;
    case TRequest::ForceScreenSaver: argument = minor == 0 ? "Reset" : "Activate"; break;
    case TRequest::SaverQueryVersion: argument = Version(Byte(Request, 4), Byte(Request, 5)); break;
    case TRequest::SaverSuspend: argument = std::to_string(Client.Get32(Request, 4)); break;
    case TRequest::DpmsGetVersion: argument = Version(Client.Get16(Request, 4), Client.Get16(Request, 6)); break;
    case TRequest::DpmsForceLevel: argument = level < 4 ? PowerLevels[level] : std::to_string(level); break;
    default: break;
  }
  if (!argument.empty()) {
    record += ' ';
    record += argument;
  }
  if (std::string_view(FOffer.Refused) == known->Name) {
    record += " -> BadAccess\n";
    return Client.Error(BadAccess, major, minor);
  }

  std::string body;
  std::string answer;
  switch (known->Request) {
    case TRequest::GetInputFocus:
      Client.Put32(body, 1);  // PointerRoot, and reverting to it
      answer = Client.Reply(1, body);
      break;
    case TRequest::QueryExtension: {
      const std::string_view name = std::string_view(Request).substr(8, nameSize);
      const bool saver = name == "MIT-SCREEN-SAVER" && FOffer.ScreenSaver;
      const bool dpms = name == "DPMS" && FOffer.Dpms;
      record += saver || dpms ? " -> present" : " -> absent";
      body = {static_cast<char>(saver || dpms), static_cast<char>(saver ? SaverOpcode : dpms ? DpmsOpcode : 0),
              static_cast<char>(saver ? SaverFirstEvent : 0), 0};
      answer = Client.Reply(0, body);
      break;
    }
    case TRequest::SaverQueryVersion:
    case TRequest::DpmsGetVersion:
      Client.Put16(body, 1);
      Client.Put16(body, 1);
      answer = Client.Reply(0, body);
      break;
    case TRequest::DpmsCapable:
      record += FOffer.Capable ? " -> capable" : " -> not capable";
      answer = Client.Reply(0, std::string(1, static_cast<char>(FOffer.Capable)));
      break;
    case TRequest::DpmsInfo:
      record += " -> ";
      record += DpmsState();
      Client.Put16(body, FPowerLevel);
      body += static_cast<char>(FEnabled);
      answer = Client.Reply(0, body);
      break;
    case TRequest::DpmsEnable:
    case TRequest::DpmsDisable:
      // Disabling leaves the power level as it is: a monitor already asleep stays so.
      FEnabled = known->Request == TRequest::DpmsEnable;
      record += " -> ";
      record += DpmsState();
      break;
    case TRequest::DpmsForceLevel:
      if (level >= 4 || !FEnabled) {
        record += level >= 4 ? " -> BadValue" : " -> BadMatch";
        answer = Client.Error(level >= 4 ? BadValue : BadMatch, major, minor);
      } else {
        FPowerLevel = level;
        record += " -> ";
        record += DpmsState();
      }
      break;
    case TRequest::ForceScreenSaver:
    case TRequest::SaverSuspend: break;
  }
  record += "\n";
  return answer;
}
