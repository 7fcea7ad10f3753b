#include "usender.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "executable_path.h"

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

// Held by whichever thread ends the run log: the stop step, or an end that cannot wait for it. A
// mutex needs no clean-up here, so one taken while the process exits is still a valid one.
std::timed_mutex endingLog;

// Ends logging: from here on no call sends, and the calls still inside have left. Returns the
// endpoint, or null when logging had already ended. Under endingLog.
TSender* EndLogging() {
  TSender* sender = logSender.exchange(nullptr);
  // The calls still inside are in one non-blocking send, so the wait is short. Once they have left,
  // no call can send any more and the stop line is the run's last datagram.
  while (callsInside.load() != 0) std::this_thread::yield();
  return sender;
}

// "[quelt] stop @ <time stamp>" and CR LF.
void SendStopLine(TSender& Sender) {
  std::string line = "[";
  line += ExecutableName();
  line += "] stop @ ";
  TSender::AppendTimeStamp(line);
  line += "\r\n";
  Sender.SendText(line);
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
  {
    const std::lock_guard lock(endingLog);
    if (TSender* sender = EndLogging()) {
      SendStopLine(*sender);
      delete sender;
    }
  }
  WSACleanup();
}

void USenderStopAtOnce() {
  // The stop step holds the lock only for a few sends; should it be stuck all the same, the process
  // ends without the line rather than not at all.
  std::unique_lock lock(endingLog, std::defer_lock);
  if (!lock.try_lock_for(std::chrono::milliseconds(500))) return;
  // The endpoint stays: the process is about to end, and a thread may still hold it in a send.
  if (TSender* sender = EndLogging()) SendStopLine(*sender);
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
