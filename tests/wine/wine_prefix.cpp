#include "wine_prefix.h"

#include <filesystem>
#include <stdexcept>

#include <sys/wait.h>
#include <unistd.h>

#include "wait_until.h"

#ifndef QUELT_WINE_TEMPLATE
#error "QUELT_WINE_TEMPLATE must name the Windows build's prepared prefix"
#endif
#ifndef QUELT_PREPARE_PREFIX
#error "QUELT_PREPARE_PREFIX must name tests/wine/prepare-prefix"
#endif

using namespace std::chrono_literals;

namespace {

// Whether the wineserver Pid listens: it works in its server folder (below /tmp, named after the
// prefix's device and inode, with a random part on Debian) and makes its socket there.
bool ServerListens(pid_t Pid) {
  std::error_code failed;
  const std::filesystem::path folder = std::filesystem::read_symlink("/proc/" + std::to_string(Pid) + "/cwd", failed);
  return !failed && folder.filename().string().rfind("server-", 0) == 0 &&
         std::filesystem::exists(folder / "socket", failed);
}

}  // namespace

std::string ShellQuoted(const std::string& Word) {
  std::string quoted = "'";
  for (const char c : Word) {
    if (c == '\'') quoted.append("'\\''");
    else quoted.push_back(c);
  }
  quoted.push_back('\'');
  return quoted;
}

std::string WindowsPath(const std::string& LinuxPath) {
  std::string path = "Z:" + LinuxPath;
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

TWinePrefix::TWinePrefix(const std::string& Display) : FDisplay(Display) {
  if (RunCommand(std::string(QUELT_PREPARE_PREFIX) + " " + ShellQuoted(QUELT_WINE_TEMPLATE)) != 0)
    throw std::runtime_error("cannot prepare the wine prefix " QUELT_WINE_TEMPLATE);
  if (RunCommand(std::string(QUELT_COPY_PREFIX) + " " + ShellQuoted(QUELT_WINE_TEMPLATE) + " " + ShellQuoted(FPrefix)) != 0)
    throw std::runtime_error("cannot copy the wine prefix " QUELT_WINE_TEMPLATE);
  // In the foreground, so that this process is the server; persistent for a minute, so that it
  // does not end between two programs of a test, and yet ends by itself should this test be cut
  // short: a server left behind would serve the next prefix that gets this one's folder number (the
  // server's socket is named after it). A program started before its socket is there would start a
  // server of its own.
  FServer = std::make_unique<TChildProcess>(std::vector<std::string>{"wineserver", "--foreground", "--persistent=60"},
                                            Environment());
  if (!WaitUntil([&] { return ServerListens(FServer->Pid()) || !FServer->Running(); }, 10s) || !FServer->Running())
    throw std::runtime_error("the wineserver did not start: " + FServer->Stderr());
}

TWinePrefix::~TWinePrefix() {
  RunCommand("WINEPREFIX=" + ShellQuoted(FPrefix) + " wineserver -k >/dev/null 2>&1");
  FServer->WaitForExit(10s);
}

TChildProcess::TEnvironment TWinePrefix::Environment(const std::string& WineDebug) const {
  return {{"WINEPREFIX", FPrefix},
          {"WINEDEBUG", WineDebug},
          {"WINEDLLOVERRIDES", "mscoree,mshtml=;winemenubuilder.exe=d"},
          {"DISPLAY", FDisplay}};
}

std::unique_ptr<TChildProcess> TWinePrefix::Start(const std::vector<std::string>& Command,
                                                  const std::string& WineDebug) const {
  std::vector<std::string> words{"wine"};
  words.insert(words.end(), Command.begin(), Command.end());
  return std::make_unique<TChildProcess>(words, Environment(WineDebug));
}

TCommandResult TWinePrefix::Run(const std::vector<std::string>& Command) const {
  std::string line;
  for (const auto& [name, value] : Environment()) line.append(name).append("=").append(ShellQuoted(value)).append(" ");
  line.append("wine");
  for (const std::string& word : Command) line.append(" ").append(ShellQuoted(word));
  line.append(" 2>/dev/null");
  return RunCapturing(line);
}
