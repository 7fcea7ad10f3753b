// quelt-setup.exe, the command that the MSI runs after it has put the files in place and before it
// takes them away, and that an administrator may run again by hand (elevated):
//
//   quelt-setup install [--user NAME] [--profile PROFILES] [--controllers ADDRESSES]
//   quelt-setup remove
//   quelt-setup task [--user NAME]    prints the logon task's definition that install registers
//
// install places the sample tables, res\'s media and players\README.txt where those files are
// missing, registers the logon task "quelt" (Task Scheduler XML, through schtasks) that runs
// quelt-keeper.exe for each user of the Users group (or for NAME alone), adds the inbound firewall
// rule "quelt" for quelt.exe on TCP port 10080 (the profiles: private unless given, e.g.
// "private,domain"; the controllers' addresses: anyone unless given, netsh's forms such as
// "192.0.2.10,198.51.100.0/24"), and starts the task for whoever is logged on. Run again, it
// replaces the task and the rule. remove ends the task's quelt-keeper.exe and this folder's
// quelt.exe, deletes the task and the rule, and the placed samples that are unchanged.
// Exit code 0 when every step held, 1 when one failed (each says which), 2 for a wrong call.

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <windows.h>
#include <tlhelp32.h>

#include "executable_path.h"
#include "samples.h"
#include "task_definition.h"
#include "wide_string.h"

namespace fs = std::filesystem;

namespace {

constexpr const wchar_t* TaskName = L"quelt";
constexpr const wchar_t* RuleName = L"quelt";

struct TInstallOptions {
  std::wstring User;
  std::wstring Profiles = L"private";
  std::wstring Controllers;
};

void Say(const std::wstring& Text) { std::fwprintf(stdout, L"quelt-setup: %ls\n", Text.c_str()); }

std::wstring SystemProgram(const wchar_t* Name) {
  wchar_t folder[MAX_PATH];
  const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  return std::wstring(folder, length) + L"\\" + Name;
}

// Runs a system program to its end with this console's handles: its exit code, or -1 when it could
// not start.
long Run(const std::wstring& Program, const std::wstring& Arguments) {
  std::wstring commandLine = L"\"" + Program + L"\" " + Arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(Program.c_str(), commandLine.data(), nullptr, nullptr, false, 0, nullptr, nullptr, &startup,
                      &process))
    return -1;
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD exitCode = 1;
  GetExitCodeProcess(process.hProcess, &exitCode);
  CloseHandle(process.hProcess);
  return static_cast<long>(exitCode);
}

bool Step(const std::wstring& What, long ExitCode) {
  if (ExitCode != 0) Say(What + L" failed (exit code " + std::to_wstring(ExitCode) + L")");
  else Say(What);
  return ExitCode == 0;
}

bool WriteUtf16File(const fs::path& File, const std::wstring& Text) {
  const HANDLE file = CreateFileW(File.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const std::wstring content = L"\xFEFF" + Text;
  DWORD written = 0;
  const DWORD size = static_cast<DWORD>(content.size() * sizeof(wchar_t));
  const bool ok = WriteFile(file, content.data(), size, &written, nullptr) && written == size;
  CloseHandle(file);
  return ok;
}

bool RegisterTask(const std::wstring& Folder, const TInstallOptions& Options) {
  wchar_t temporary[MAX_PATH];
  const DWORD length = GetTempPathW(MAX_PATH, temporary);
  const fs::path definition = fs::path(std::wstring(temporary, length)) / L"quelt-task.xml";
  if (!WriteUtf16File(definition, LogonTaskDefinition(Folder, Options.User))) {
    Say(L"cannot write " + definition.wstring());
    return false;
  }
  const bool done = Step(L"registered the logon task " + std::wstring(TaskName),
                         Run(SystemProgram(L"schtasks.exe"),
                             L"/create /tn " + std::wstring(TaskName) + L" /xml \"" + definition.wstring() + L"\" /f"));
  std::error_code ignored;
  fs::remove(definition, ignored);
  return done;
}

bool AddFirewallRule(const std::wstring& Folder, const TInstallOptions& Options) {
  const std::wstring netsh = SystemProgram(L"netsh.exe");
  // A rule of that name from an earlier install or by hand would stay beside the new one.
  Run(netsh, L"advfirewall firewall delete rule name=" + std::wstring(RuleName));
  std::wstring rule = L"advfirewall firewall add rule name=" + std::wstring(RuleName) +
                      L" dir=in action=allow protocol=TCP localport=10080 program=\"" + Folder + L"quelt.exe\" profile=" +
                      Options.Profiles;
  if (!Options.Controllers.empty()) rule += L" remoteip=" + Options.Controllers;
  return Step(L"added the firewall rule " + std::wstring(RuleName) + L" (TCP 10080, profile " + Options.Profiles +
                  L", from " + (Options.Controllers.empty() ? std::wstring(L"any address") : Options.Controllers) + L")",
              Run(netsh, rule));
}

// Ends each running process of that program file, waiting a little for its end.
void EndProcessesOf(const std::wstring& Program) {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (bool more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    const HANDLE process =
        OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE | SYNCHRONIZE, false, entry.th32ProcessID);
    if (process == nullptr) continue;
    wchar_t image[MAX_PATH];
    DWORD size = MAX_PATH;
    if (QueryFullProcessImageNameW(process, 0, image, &size) &&
        CompareStringOrdinal(image, static_cast<int>(size), Program.c_str(), static_cast<int>(Program.size()), true) ==
            CSTR_EQUAL &&
        TerminateProcess(process, 1)) {
      WaitForSingleObject(process, 5000);
      Say(L"ended " + Program + L" (process " + std::to_wstring(entry.th32ProcessID) + L")");
    }
    CloseHandle(process);
  }
  CloseHandle(snapshot);
}

int Install(const std::wstring& Folder, const TInstallOptions& Options) {
  bool done = true;
  try {
    // res\ is the media folder and the players' working folder: there even when no sample is.
    fs::create_directories(fs::path(Folder) / L"res");
    fs::create_directories(fs::path(Folder) / L"players");
    for (const fs::path& file : PlaceSamples(Folder)) Say(L"placed " + file.wstring());
  } catch (const fs::filesystem_error& e) {
    Say(L"cannot place the samples: " + WideFromAnsi(e.what()));
    done = false;
  }
  done = RegisterTask(Folder, Options) && done;
  done = AddFirewallRule(Folder, Options) && done;
  // For a user who is logged on now, and after an update, which ended quelt: the task's start.
  if (done) Step(L"started the task for the users logged on", Run(SystemProgram(L"schtasks.exe"), L"/run /tn " + std::wstring(TaskName)));
  return done ? 0 : 1;
}

int Remove(const std::wstring& Folder) {
  bool done = true;
  const std::wstring schtasks = SystemProgram(L"schtasks.exe");
  // The keeper first, so that it does not start the quelt.exe that ends next; files in use could
  // not be taken away.
  Run(schtasks, L"/end /tn " + std::wstring(TaskName));
  EndProcessesOf(Folder + L"quelt-keeper.exe");
  EndProcessesOf(Folder + L"quelt.exe");
  done = Step(L"deleted the logon task " + std::wstring(TaskName), Run(schtasks, L"/delete /tn " + std::wstring(TaskName) + L" /f")) && done;
  done = Step(L"deleted the firewall rule " + std::wstring(RuleName),
              Run(SystemProgram(L"netsh.exe"), L"advfirewall firewall delete rule name=" + std::wstring(RuleName))) &&
         done;
  try {
    for (const fs::path& file : RemoveUnchangedSamples(Folder)) Say(L"kept " + file.wstring() + L", which was changed");
    std::error_code failed;
    for (const wchar_t* folder : {L"res", L"players"})
      if (fs::is_empty(fs::path(Folder) / folder, failed)) fs::remove(fs::path(Folder) / folder, failed);
  } catch (const fs::filesystem_error& e) {
    Say(L"cannot take the samples away: " + WideFromAnsi(e.what()));
    done = false;
  }
  return done ? 0 : 1;
}

// Addresses and profiles go into netsh's command line: nothing there may end or quote a word.
bool PlainWord(const std::wstring& Text) {
  if (Text.empty()) return false;
  for (const wchar_t c : Text)
    if (!(iswalnum(c) || c == L'.' || c == L':' || c == L'/' || c == L',' || c == L'-')) return false;
  return true;
}

// The definition as UTF-8, for an administrator who registers it by hand (schtasks /create /xml).
int PrintTask(const std::wstring& Folder, const std::wstring& User) {
  const std::wstring definition = LogonTaskDefinition(Folder, User);
  const int size = WideCharToMultiByte(CP_UTF8, 0, definition.data(), static_cast<int>(definition.size()), nullptr, 0,
                                       nullptr, nullptr);
  std::string text(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, definition.data(), static_cast<int>(definition.size()), text.data(), size, nullptr,
                      nullptr);
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}

int Usage() {
  std::fputs("usage: quelt-setup install [--user NAME] [--profile PROFILES] [--controllers ADDRESSES]\n"
             "       quelt-setup remove\n"
             "       quelt-setup task [--user NAME]\n",
             stderr);
  return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring folder = WideFromAnsi(ExecutableFolder());
  const std::vector<std::wstring> words(argv + 1, argv + argc);
  if (words.size() == 1 && words[0] == L"remove") return Remove(folder);
  if (!words.empty() && words[0] == L"task" && (words.size() == 1 || (words.size() == 3 && words[1] == L"--user")))
    return PrintTask(folder, words.size() == 3 ? words[2] : L"");
  if (words.empty() || words[0] != L"install" || words.size() % 2 == 0) return Usage();
  TInstallOptions options;
  for (std::size_t i = 1; i < words.size(); i += 2) {
    const std::wstring& value = words[i + 1];
    // An empty value is the default, so that the MSI can always pass its properties.
    if (words[i] == L"--user") options.User = value;
    else if (words[i] == L"--profile" && (value.empty() || PlainWord(value))) options.Profiles = value.empty() ? L"private" : value;
    else if (words[i] == L"--controllers" && (value.empty() || PlainWord(value))) options.Controllers = value;
    else return Usage();
  }
  return Install(folder, options);
}
