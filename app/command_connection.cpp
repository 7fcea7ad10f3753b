// The command connection: the server on port 10080 and the handling of one controller's lines.

#include <chrono>
#include <mutex>

#include "close_request.h"
#include "command_service.h"
#include "diagnostics.h"
#include "extension_rule.h"
#include "request_line.h"
#include "sender.h"
#include "usender.h"

namespace {
constexpr int ReceiveTimeOutMs = 15;
constexpr auto LineWait = std::chrono::milliseconds(5000);
constexpr int LingerMs = 2000;
const std::string LineEnd = "\r\n";
}  // namespace

void TCommandService::StartCommandServer() {
  Server = std::make_unique<TServerSocket>(nullptr);
  Server->SetLocalPort("10080");
  Server->OnAccept = [this](TObject* Sender, TCustomWinSocket* ClientSocket) { ServerAccept(Sender, ClientSocket); };
  Server->OnError = [this](TObject* Sender, std::int32_t& ErrorCode) { ServerError(Sender, ErrorCode); };
  Server->OnAcceptError = [this](TObject* Sender, std::int32_t& ErrorCode) { ServerAcceptError(Sender, ErrorCode); };
  Server->Open();
}

// The 5 s wait for a line counts from the accept, or from the end of the last OPEN or CLOSE carried
// out: a line that carries out neither does not start it again, so a peer that only sends such
// lines holds its worker for 5 s at most. A line must be whole (its CR LF, or the peer's end of
// sending) by the wait's end; its pieces are never carried out alone. While it waits, the
// connection is idle for the pool, which may ask it to give way to a connection that waits for a
// worker: that ends its wait at once.
void TCommandService::ServerAccept(TObject*, TCustomWinSocket* ClientSocket) {
  using TClock = TBaseSocket::TClock;
  using TLineEnd = TBaseSocket::TLineEnd;
  ClientSocket->SetReceiveTimeOut(ReceiveTimeOutMs);
  ClientSocket->MarkIdle();
  auto deadline = TClock::now() + LineWait;
  // Asked again once a line has arrived: the end cuts the connection, which ends a wait, but bytes
  // the peer had already sent would still be read.
  const auto goOn = [&] { return !FStopping.load() && !ClientSocket->GiveWayAsked(); };
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - TClock::now()).count();
    if (!goOn() || left <= 0 || !ClientSocket->WaitForData(static_cast<std::int32_t>(left)) || !goOn()) break;
    TLineEnd end;
    const std::string line = ClientSocket->ReceiveLine(LineEnd, &end, deadline);
    if (FStopping.load()) break;
    LogLine(line);
    // A line not whole or not clean is no command: a piece, carried out, could start what the
    // whole line never named (a name cut short loses its extension, a NUL cuts a name), and the
    // rest would follow as lines of its own.
    if (end == TLineEnd::Bound) {
      LogLine("not carried out: the line is too long");
      break;
    }
    // What looks like the peer's end after a give-way is the shut-down receiving.
    if (end == TLineEnd::Unended || ClientSocket->GiveWayAsked()) {
      LogLine("not carried out: the line has no end");
      break;
    }
    if (line.find('\0') != std::string::npos) {
      LogLine("not carried out: the line holds a NUL byte");
      break;
    }
    const auto request = SplitRequestLine(line);
    if (!request) break;
    LogLine("cmd=" + request->Command);
    LogLine("filename=" + request->Argument);
    if (request->Command != "OPEN" && request->Command != "CLOSE") continue;
    ClientSocket->MarkBusy();
    ClosePlayers();
    if (request->Command == "OPEN") {
      const std::string extension = FileExtension(request->Argument);
      LogLine("ext=" + extension);
      const std::string type = ExtMap->Values(extension);
      LogLine("bin=" + type);
      if (type == "ppt") ShowSlides(request->Argument);
      else if (type == "video") PlayVideo(request->Argument);
      else if (type == "clock") RunByType(type);
    }
    ClientSocket->MarkIdle();
    deadline = TClock::now() + LineWait;
  }

  // Eight sends as ever, but held back until the last so that the reply leaves in one segment.
  ClientSocket->SetCork(true);
  for (const std::string& replyLine : ReplyLines(TSender::TimeStamp())) ClientSocket->SendLine(replyLine, LineEnd);
  ClientSocket->SetCork(false);
  // What the peer still sends after the reply is none of it a command: dropped, so that the close
  // cannot reset the connection under a reply not yet read.
  ClientSocket->ShutdownSendAndDrain(LingerMs);
  ClientSocket->Close();
}

void TCommandService::ServerError(TObject*, std::int32_t& ErrorCode) {
  FServerFailed.store(true);
  Diagnose(TDiagnosticKind::End, ErrorCode == SocketAddressInUse
                                     ? std::string("port 10080 is in use by another program; ending")
                                     : "the command server on port 10080 failed (" + SocketErrorText(ErrorCode) + "); ending");
  TCloseRequest::Post();
}

void TCommandService::ServerAcceptError(TObject*, std::int32_t& ErrorCode) {
  {
    // Once per error: a peer that resets connections, or a descriptor limit under load, would
    // otherwise write a line for each.
    const std::lock_guard lock(FAcceptErrorsMutex);
    if (!FAcceptErrorsSeen.insert(ErrorCode).second) return;
  }
  Diagnose(TDiagnosticKind::Notice, "the command server on port 10080 could not take a connection (" + SocketErrorText(ErrorCode) + "); it goes on");
}
