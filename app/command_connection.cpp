// The command connection: the server on port 10080 and the handling of one controller's lines.

#include <system_error>

#include "close_request.h"
#include "command_service.h"
#include "diagnostics.h"
#include "extension_rule.h"
#include "request_line.h"
#include "sender.h"
#include "usender.h"

namespace {
constexpr int ReceiveTimeOutMs = 15;
constexpr int LineWaitMs = 5000;
constexpr int LingerMs = 2000;
const std::string LineEnd = "\r\n";
}  // namespace

void TCommandService::StartCommandServer() {
  Server = std::make_unique<TServerSocket>(nullptr);
  Server->SetLocalPort("10080");
  Server->OnAccept = [this](TObject* Sender, TCustomWinSocket* ClientSocket) { ServerAccept(Sender, ClientSocket); };
  Server->OnError = [this](TObject* Sender, std::int32_t& ErrorCode) { ServerError(Sender, ErrorCode); };
  Server->Open();
}

void TCommandService::ServerAccept(TObject*, TCustomWinSocket* ClientSocket) {
  ClientSocket->SetReceiveTimeOut(ReceiveTimeOutMs);

  // Asked again once a line has arrived: the end cuts the connection, which ends a wait, but bytes
  // the peer had already sent would still be read.
  while (!FStopping.load() && ClientSocket->WaitForData(LineWaitMs) && !FStopping.load()) {
    bool overLong = false;
    const std::string line = ClientSocket->ReceiveLine(LineEnd, &overLong);
    LogLine(line);
    // A line cut at the bound is no command: its first piece, carried out, could start what the
    // whole line never named (a long name loses its extension), and its rest would follow as lines.
    if (overLong) break;
    const auto request = SplitRequestLine(line);
    if (!request) break;
    LogLine("cmd=" + request->Command);
    LogLine("filename=" + request->Argument);
    if (request->Command == "OPEN") {
      ClosePlayers();
      const std::string extension = FileExtension(request->Argument);
      LogLine("ext=" + extension);
      const std::string type = ExtMap->Values(extension);
      LogLine("bin=" + type);
      if (type == "ppt") ShowSlides(request->Argument);
      else if (type == "video") PlayVideo(request->Argument);
      else if (type == "clock") RunByType(type);
    } else if (request->Command == "CLOSE") {
      ClosePlayers();
    }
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
  Diagnose(TDiagnosticKind::End, ErrorCode == WSAEADDRINUSE
                                     ? std::string("port 10080 is in use by another program; ending")
                                     : "the command server on port 10080 failed (" +
                                           std::error_code(ErrorCode, std::generic_category()).message() + "); ending");
  TCloseRequest::Post();
}
