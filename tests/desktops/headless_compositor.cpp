#include "headless_compositor.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "quelt_process.h"

using namespace std::chrono_literals;

namespace {

std::string ReadFile(const std::string& Path) {
  std::ifstream file(Path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The name of the user the test runs as.
std::string OwnUserName() {
  const passwd* entry = getpwuid(geteuid());
  if (entry == nullptr) throw std::runtime_error("the test's user has no name");
  return entry->pw_name;
}

}  // namespace

THeadlessCompositor::THeadlessCompositor(const std::string& Name, const TSessionUser& User) {
  FRuntime = FFolder.Path() + "/runtime";
  mkdir(FRuntime.c_str(), 0700);
  const std::string ready = FRuntime + "/ready";
  // The first client lets the test's own user reach XWayland too (which admits only its own user),
  // then writes what it was started with: the compositor is taking clients by then.
  const std::string report =
      "xhost +si:localuser:" + OwnUserName() + " >/dev/null && echo \"$WAYLAND_DISPLAY $DISPLAY $SWAYSOCK\" > " + ready;
  std::vector<std::string> command;
  if (Name == "sway") {
    const std::string config = FFolder.Path() + "/sway.config";
    // With the README's rule that keeps sway awake while quelt's window is full screen.
    std::ofstream(config) << "xwayland enable\n"
                             "output HEADLESS-1 resolution 1920x1080\n"
                             "for_window [class=\"TfmIndex\"] inhibit_idle fullscreen\n"
                             "exec sh -c '" << report << "'\n";
    command = {"sway", "--config", config};
  } else if (Name == "cage") {
    // cage ends with its one client, so the client stays as long as cage runs, and not after.
    command = {"cage", "--", "sh", "-c", report + " && while kill -0 $PPID 2>/dev/null; do sleep 1; done"};
  } else {
    throw std::runtime_error("no such compositor here: " + Name);
  }
  GiveTo(FFolder.Path(), User);
  FProcess = std::make_unique<TChildProcess>(
      command,
      std::vector<std::pair<std::string, std::string>>{{"XDG_RUNTIME_DIR", FRuntime},
                                                       {"WLR_BACKENDS", "headless"},
                                                       {"WLR_HEADLESS_OUTPUTS", "1"},
                                                       {"WLR_LIBINPUT_NO_DEVICES", "1"},
                                                       {"WLR_RENDERER", "pixman"},
                                                       {"WAYLAND_DISPLAY", ""},
                                                       {"DISPLAY", ""}},
      User);
  std::string words;
  if (!WaitUntil([&] { return !(words = ReadFile(ready)).empty() || !FProcess->Running(); }, 10s) || words.empty())
    throw std::runtime_error(Name + " did not start: " + Log());
  std::istringstream fields(words);
  std::string socket;
  fields >> socket >> FXDisplay >> FIpcSocket;
  FWaylandSocket = FRuntime + "/" + socket;
  if (FXDisplay.empty()) throw std::runtime_error(Name + " started without XWayland: " + Log());
}

THeadlessCompositor::~THeadlessCompositor() {
  // Asked to end first, so that it ends its XWayland server too; killed if it does not.
  Continue();
  FProcess->Signal(SIGTERM);
  FProcess->WaitForExit(5s);
}

std::vector<std::pair<std::string, std::string>> THeadlessCompositor::ClientEnvironment() const {
  return {{"XDG_RUNTIME_DIR", FRuntime}, {"WAYLAND_DISPLAY", FWaylandSocket}, {"DISPLAY", FXDisplay}};
}

bool THeadlessCompositor::ShowsWindowOf(pid_t Pid) const {
  if (FIpcSocket.empty()) return false;
  FILE* tree = popen(("swaymsg --socket " + FIpcSocket + " --type get_tree --raw 2>/dev/null").c_str(), "r");
  if (tree == nullptr) return false;
  std::string text;
  char buffer[4096];
  for (std::size_t length; (length = std::fread(buffer, 1, sizeof buffer, tree)) > 0;) text.append(buffer, length);
  pclose(tree);
  return std::regex_search(text, std::regex("\"pid\": ?" + std::to_string(Pid) + "\\b"));
}

std::string THeadlessCompositor::Log() const { return FProcess->Stderr(); }

void THeadlessCompositor::Stop() const { FProcess->Signal(SIGSTOP); }
void THeadlessCompositor::Continue() const { FProcess->Signal(SIGCONT); }
