// The launch tables and player control of the command service.

#include <algorithm>
#include <string_view>
#include <vector>

#include "command_service.h"
#include "diagnostics.h"
#include "start_program.h"
#include "usender.h"
#include "path_names.h"
#include "top_level_windows.h"

void TCommandService::LoadLaunchTables() {
  ExtMap = std::make_unique<TStringList>();
  BinMap = std::make_unique<TStringList>();
  // Creation goes on whatever happens here; a failed load simply stops the step.
  try {
    for (auto [table, name] : {std::pair{ExtMap.get(), "ext.ini"}, std::pair{BinMap.get(), "bin.ini"}}) {
      if (!table->LoadFromFile(AppDir + name)) {
        Diagnose(TDiagnosticKind::Notice,
                 "cannot read " + AppDir + name + "; the launch tables stay as far as they were loaded");
        return;
      }
    }
    LogRaw("\r\n");
    LogRaw(ExtMap->Text());
    LogRaw(BinMap->Text());
    LogRaw("\r\n");
  } catch (...) {
  }
}

void TCommandService::StopCommandService() {
  if (FStopping.exchange(true)) return;
  ClosePlayers();
  if (Server) Server->Close();
  Server.reset();
  BinMap.reset();
  ExtMap.reset();
}

void TCommandService::ClosePlayers() const {
  // The windows that FindTopLevelWindow sees first (on X11, XWayland's among them: a compositor
  // lists those too, by their class). A name that none of them answers to is looked for among the
  // windows it cannot see, so that one window of each name is asked to close.
  std::vector<std::string> classes;
  std::vector<std::string> titles;
  {
    // One session for all four (on X11 one connection and one time limit; the close requests
    // leave at the latest when the session ends).
    const TWindowSession session;
    for (const char* name : {"screenClass", "MediaPlayerClassicW", "TfmTindal"})
      if (!CloseWindowByClass(name)) classes.emplace_back(name);
    const char* title = "MainWindow_Quillmarch8602";
    if (!CloseWindowByTitle(title)) titles.emplace_back(title);
  }
  CloseToplevelsElsewhere(classes, titles);
}

bool TCommandService::CloseWindowByClass(const std::string& ClassName) const {
  const TWindowId window = FindTopLevelWindow(ClassName.c_str(), nullptr);
  if (window != 0) AskWindowToClose(window);
  return window != 0;
}

bool TCommandService::CloseWindowByTitle(const std::string& Title) const {
  const TWindowId window = FindTopLevelWindow(nullptr, Title.c_str());
  if (window != 0) AskWindowToClose(window);
  return window != 0;
}

std::string TCommandService::ProgramFor(const std::string& TypeWord) const {
  return BinMap ? BinMap->Values(TypeWord) : std::string();
}

void TCommandService::Launch(const std::string& TypeWord, const char* Parameters) const {
  const std::string program = ProgramFor(TypeWord);
  if (StartProgram(program, Parameters, ResDir)) return;
  // The run log says nothing of a failed start; the operator needs to hear of it.
  if (program.empty())
    Diagnose(TDiagnosticKind::NotStarted, "bin.ini names no program for \"" + TypeWord + "\"; nothing started");
  else
    Diagnose(TDiagnosticKind::NotStarted,
             "cannot start " + program + " (the \"" + TypeWord + "\" program of bin.ini) in " + ResDir);
}

bool TCommandService::MediaPath(const std::string& FileName, std::string& Path) const {
  // The name goes to the player in double quotes: one of its own would end it there and make the
  // rest arguments of the attacker's choosing.
  if (FileName.find('"') != std::string::npos) {
    RefuseName(FileName, "a double quote, which the player's arguments cannot carry");
    return false;
  }
  std::string relative;
  // The player gets the path as a C string, so only the part before a NUL byte counts.
  for (char c : std::string_view(FileName.c_str())) {
    // Controllers send either separator.
    if (c == '\\' || c == '/') c = PathDelim;
    // A leading or doubled separator adds no folder: ResDir + the name is a plain join, which
    // stays below ResDir, so the separators are only collapsed ("/clip.mp4" is ResDir + "clip.mp4").
    if (c == PathDelim && (relative.empty() || relative.back() == PathDelim)) continue;
    relative += c;
  }
  for (std::size_t start = 0; start <= relative.size();) {
    const std::size_t end = std::min(relative.find(PathDelim, start), relative.size());
    if (const char* reason = RefusedNamePart(std::string_view(relative).substr(start, end - start))) {
      RefuseName(FileName, std::string(reason) + " " + ResDir);
      return false;
    }
    start = end + 1;
  }
  Path = ResDir + relative;
  return true;
}

void TCommandService::RefuseName(const std::string& FileName, const std::string& Reason) const {
  // The run log keeps the name's exact bytes; the operator's line shows it escaped and cut.
  LogLine("not started: the file name " + FileName + " has " + Reason);
  Diagnose(TDiagnosticKind::Refused, "refused the file name " + OperatorName(FileName) + ": " + Reason);
}

void TCommandService::ShowSlides(const std::string& FileName) const {
  std::string path;
  if (!MediaPath(FileName, path)) return;
  LogLine(ResDir);
  LogLine(path);
  Launch("ppt", ("/S \"" + path + "\"").c_str());
}

void TCommandService::PlayVideo(const std::string& FileName) const {
  std::string path;
  if (!MediaPath(FileName, path)) return;
  Launch("video", ("/fullscreen /open /close \"" + path + "\"").c_str());
}

void TCommandService::RunByType(const std::string& TypeWord) const {
  Launch(TypeWord, nullptr);
}
