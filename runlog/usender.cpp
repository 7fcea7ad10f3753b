#include "usender.h"

#include <atomic>
#include <chrono>
#include <mutex>

#include "executable_path.h"
#include "use_guard.h"

namespace {

// What the run log's calls share. Threads that serve connections may still log while the program
// ends: after the stop step, and while the process exits and destroys its static objects under
// threads that still run. A late call must find all this valid, and a guard that turns it away, so
// it is made at the first use (also when that comes from another static object's construction) and
// never destroyed (the storage rule in use_guard.h).
struct TRunLog {
  // Null outside the start and stop steps. Log calls use it only inside Guard, so the stop step, once
  // it has closed the guard and the calls inside have left, sends its line last and may free it.
  // Atomic all the same: an end that cannot wait clears it from its own thread while the main thread
  // may read it.
  std::atomic<TSender*> Sender{nullptr};
  TUseGuard Guard;
  // Held by whichever thread ends the run log: the stop step, or an end that cannot wait for it.
  std::timed_mutex Ending;
};

TRunLog& RunLog() {
  static TRunLog& runLog = *new TRunLog;
  return runLog;
}

// Ends logging: from here on no call sends, and the calls still inside have left. Returns the
// endpoint, or null when logging had already ended. Under the run log's Ending lock.
TSender* EndLogging() {
  // The calls still inside are in one non-blocking send, so the wait is short. Once they have left,
  // no call can send any more and the stop line is the run's last datagram.
  RunLog().Guard.Close();
  return RunLog().Sender.exchange(nullptr);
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
  StartSockets();
  auto sender = std::make_unique<TSender>(0);
  sender->TargetHost = "127.0.0.1";
  sender->TargetPort = "19800";
  // Only the log listener's address and port reach the socket: a flood from anywhere else is
  // dropped by the system, before it costs the main thread anything.
  sender->OpenForTarget(0);
  // Sent before the endpoint is shared, so that nothing can come before it.
  sender->SendText("<!>\r\n");
  RunLog().Sender.store(sender.release());
  // Open already at the first start; closed by the stop step of an earlier run.
  RunLog().Guard.Reopen();
}

void USenderStop() {
  {
    const std::lock_guard lock(RunLog().Ending);
    if (TSender* sender = EndLogging()) {
      SendStopLine(*sender);
      delete sender;
    }
  }
  StopSockets();
}

void USenderStopAtOnce() {
  // The stop step holds the lock only for a few sends; should it be stuck all the same, the process
  // ends without the line rather than not at all.
  std::unique_lock lock(RunLog().Ending, std::defer_lock);
  if (!lock.try_lock_for(std::chrono::milliseconds(500))) return;
  // The endpoint stays: the main thread, which this end does not wait for, may hold it from
  // LogSender, and the process is about to end.
  if (TSender* sender = EndLogging()) SendStopLine(*sender);
}

TSender* LogSender() { return RunLog().Sender.load(); }

void LogRaw(const std::string& Text) {
  const TUse use(RunLog().Guard);
  if (!use) return;
  if (TSender* sender = RunLog().Sender.load()) sender->SendText(Text);
}

void LogLine(const std::string& Text) {
  const TUse use(RunLog().Guard);
  if (!use) return;
  TSender* sender = RunLog().Sender.load();
  if (sender == nullptr) return;
  std::string line;
  line.reserve(Text.size() + 24);
  line += '[';
  TSender::AppendTimeStamp(line);
  line += "] ";
  line += Text;
  line += "\r\n";
  sender->SendText(line);
}
