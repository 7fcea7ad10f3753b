#include "usender.h"

#include <atomic>
#include <thread>

#include <limits.h>
#include <unistd.h>

namespace {

// LogSender behind its guard. Threads that serve connections may still log while the program ends,
// after the stop step; both parts are plain atomics, trivially destructible, so such a late call
// finds valid memory and no endpoint.
std::atomic<TSender*> logSender{nullptr};
// Calls that may be using the endpoint at this moment; the stop step waits for them to leave.
std::atomic<int> callsInside{0};

// One log call's use of LogSender. A call that finds no endpoint does not count itself, so calls
// that keep coming after the stop step cannot hold the stop step's wait open.
class TLogUse {
public:
  TLogUse() {
    if (logSender.load() == nullptr) return;
    callsInside.fetch_add(1);
    FEntered = true;
    // Read again after counting: the stop step clears the pointer before it waits, so an endpoint
    // seen here is one that the stop step waits for.
    FSender = logSender.load();
  }
  ~TLogUse() {
    if (FEntered) callsInside.fetch_sub(1);
  }
  TLogUse(const TLogUse&) = delete;
  TLogUse& operator=(const TLogUse&) = delete;

  TSender* Sender() const { return FSender; }

private:
  bool FEntered = false;
  TSender* FSender = nullptr;
};

// The running program file's name and extension, without its folder.
std::string ExecutableName() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
  if (length <= 0) return std::string();
  const std::string full(path, static_cast<std::size_t>(length));
  return full.substr(full.find_last_of('/') + 1);
}

}  // namespace

void USenderStart() {
  WSADATA data;
  WSAStartup(0x0101, &data);
  auto sender = std::make_unique<TSender>(0);
  sender->TargetHost = "127.0.0.1";
  sender->TargetPort = "19800";
  sender->Open(0);
  // Sent before the endpoint is shared, so that nothing can come before it.
  sender->SendText("<!>\r\n");
  logSender.store(sender.release());
}

void USenderStop() {
  TSender* sender = logSender.exchange(nullptr);
  // The calls still inside are in one non-blocking send, so the wait is short. Once they have left,
  // no call can send any more and the stop line is the run's last datagram.
  while (callsInside.load() != 0) std::this_thread::yield();
  if (sender != nullptr) {
    std::string line = "[" + ExecutableName() + "] stop @ ";
    TSender::AppendTimeStamp(line);
    line += "\r\n";
    sender->SendText(line);
    delete sender;
  }
  WSACleanup();
}

TSender* LogSender() { return logSender.load(); }

void LogRaw(const std::string& Text) {
  const TLogUse use;
  if (use.Sender() != nullptr) use.Sender()->SendText(Text);
}

void LogLine(const std::string& Text) {
  const TLogUse use;
  if (use.Sender() == nullptr) return;
  std::string line;
  line.reserve(Text.size() + 24);
  line += '[';
  TSender::AppendTimeStamp(line);
  line += "] ";
  line += Text;
  line += "\r\n";
  use.Sender()->SendText(line);
}
