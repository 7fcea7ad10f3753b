// The MSI of the Windows build under wine, as an administrator deploys it: msiexec /i ... /qn into
// a fresh prefix, quelt.exe started from the installed folder, an upgrade from an older MSI and the
// removal; the keeper that the logon task runs, the event log, the firewall rule's command, the logon
// task's definition, and the signature of build-windows.sh's signing script.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "controller.h"
#include "loopback.h"
#include "temp_folder.h"
#include "wait_until.h"
#include "wine_fixture.h"

#ifndef QUELT_MSI
#error "QUELT_MSI must name the Windows build's MSI"
#endif

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

std::string Content(const fs::path& File) {
  std::ifstream in(File, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const fs::path& File, const std::string& Text) { std::ofstream(File, std::ios::binary) << Text; }

// What an administrator installs: the files of Program Files\quelt\ after msiexec.
class WineInstaller : public WineQuelt {
protected:
  fs::path Installed(const std::string& Relative = "") const {
    return fs::path(Prefix->Path()) / "drive_c/Program Files/quelt" / Relative;
  }
  static std::string InstalledWindows(const std::string& Relative) { return "C:\\Program Files\\quelt\\" + Relative; }

  TCommandResult Msiexec(const std::string& Action, const std::string& Msi) const {
    return Prefix->Run({"msiexec", Action, WindowsPath(Msi), "/qn"});
  }
  void Install(const std::string& Msi = QUELT_MSI) const {
    const TCommandResult result = Msiexec("/i", Msi);
    ASSERT_EQ(result.ExitCode, 0) << result.Output;
  }

  TCommandResult Registry(const std::string& Key) const { return Prefix->Run({"reg", "query", Key}); }
  fs::path TaskFile() const { return fs::path(Prefix->Path()) / "drive_c/windows/system32/tasks/quelt"; }

  static constexpr const char* EventSourceKey = "HKLM\\SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\quelt";
};

const char* const Programs[] = {"quelt.exe", "quelt-keeper.exe", "quelt-setup.exe"};
const char* const Samples[] = {"ext.ini", "bin.ini", "res/welcome.png", "players/README.txt"};

TEST_F(WineInstaller, InstallPutsTheFilesInPlaceAndRegistersTheTaskAndTheEventSource) {
  ASSERT_NO_FATAL_FAILURE(Install());
  for (const char* program : Programs) {
    SCOPED_TRACE(program);
    EXPECT_EQ(Content(Installed(program)), Content(fs::path(QUELT_WINDOWS_STAGE) / program));
  }
  for (const char* sample : Samples) {
    SCOPED_TRACE(sample);
    EXPECT_EQ(Content(Installed(sample)), Content(fs::path(QUELT_WINDOWS_STAGE) / sample));
    EXPECT_TRUE(fs::is_regular_file(Installed("samples/" + std::string(sample))));
  }
  // Wine keeps what it understands of a task's definition: the settings, not the trigger, the
  // principal or the action.
  const std::string task = Content(TaskFile());
  for (const char* setting : {"<Description>Starts quelt at logon", "<MultipleInstancesPolicy>IgnoreNew<",
                              "<ExecutionTimeLimit>PT0S<", "<Priority>4<", "<DisallowStartIfOnBatteries>false<"}) {
    SCOPED_TRACE(setting);
    EXPECT_NE(task.find(setting), std::string::npos) << task;
  }
  const TCommandResult source = Registry(EventSourceKey);
  ASSERT_EQ(source.ExitCode, 0);
  EXPECT_TRUE(std::regex_search(source.Output, std::regex(R"(EventMessageFile\s+REG_EXPAND_SZ\s+C:\\Program Files\\quelt\\quelt\.exe)")))
      << source.Output;
  EXPECT_TRUE(std::regex_search(source.Output, std::regex(R"(TypesSupported\s+REG_DWORD\s+0x7)"))) << source.Output;
}

TEST_F(WineInstaller, EachProgramHasItsVersionResourceAndManifest) {
  ASSERT_NO_FATAL_FAILURE(Install());
  struct TCase {
    const char* Program;
    const char* Level;
  };
  const TCase cases[] = {{"quelt.exe", "asInvoker"}, {"quelt-keeper.exe", "asInvoker"},
                         {"quelt-setup.exe", "requireAdministrator"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Program);
    TCommandResult probe = Prefix->Run({ResourceProbePath(), InstalledWindows(c.Program)});
    ASSERT_EQ(probe.ExitCode, 0) << probe.Output;
    std::erase(probe.Output, '\r');
    const std::string version = QUELT_VERSION;
    for (const std::string& line : {"FileVersion=" + version, "ProductVersion=" + version, std::string("ProductName=quelt"),
                                    "OriginalFilename=" + std::string(c.Program), "Fixed=" + version + ".0"})
      EXPECT_NE(probe.Output.find(line + "\n"), std::string::npos) << line << "\n" << probe.Output;
    EXPECT_NE(probe.Output.find("level=\"" + std::string(c.Level) + "\""), std::string::npos) << probe.Output;
    EXPECT_NE(probe.Output.find("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"), std::string::npos) << "Windows 10 and 11";
    EXPECT_NE(probe.Output.find("{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"), std::string::npos) << "Windows 7";
    EXPECT_NE(probe.Output.find(">PerMonitorV2, PerMonitor<"), std::string::npos);
  }
  // Stripped: the symbol table is gone.
  EXPECT_EQ(RunCapturing("x86_64-w64-mingw32-objdump -t " + ShellQuoted(Installed("quelt.exe").string()) +
                         " | grep -c '^\\[' || true")
                .Output,
            "0\n");
}

TEST_F(WineInstaller, QueltStartedFromTheInstalledFolderAnswersAController) {
  ASSERT_NO_FATAL_FAILURE(Install());
  ASSERT_NO_FATAL_FAILURE(StartAndWaitForService(Installed("quelt.exe").string()));
  // The tables that the install placed, as the run log's first texts show them.
  EXPECT_EQ(StartLog[2], Content(Installed("ext.ini")));
  EXPECT_EQ(StartLog[3], Content(Installed("bin.ini")));
  const std::string reply = Converse(CommandPort, "OPEN welcome.png\r\n\r\n", 15s);
  EXPECT_TRUE(IsTheReply(reply)) << reply;
  EXPECT_EQ(LogLines(3), (std::vector<std::string>{"OPEN welcome.png", "cmd=OPEN", "filename=welcome.png"}));
  EXPECT_EQ(Probe("close", "TfmIndex", "fmIndex").ExitCode, 0);
  ASSERT_NO_FATAL_FAILURE(ExpectOrderlyEnd());
}

TEST_F(WineInstaller, AnUpgradeFromAnOlderMsiKeepsTheTablesAndMediaTheAdministratorChanged) {
  ASSERT_NO_FATAL_FAILURE(Install(QUELT_OLDER_MSI));
  WriteFile(Installed("ext.ini"), ".mp4=video\r\n.screen=ppt\r\n");
  WriteFile(Installed("res/welcome.png"), "the venue's own welcome picture");
  WriteFile(Installed("res/talk.ppt"), "a talk");
  ASSERT_NO_FATAL_FAILURE(Install());
  EXPECT_EQ(Content(Installed("ext.ini")), ".mp4=video\r\n.screen=ppt\r\n");
  EXPECT_EQ(Content(Installed("res/welcome.png")), "the venue's own welcome picture");
  EXPECT_EQ(Content(Installed("res/talk.ppt")), "a talk");
  // The unchanged sample is the new package's, and the older package is gone: one quelt, the new one.
  EXPECT_EQ(Content(Installed("bin.ini")), Content(fs::path(QUELT_WINDOWS_STAGE) / "bin.ini"));
  const auto installedProducts = [&] {
    return Prefix->Run({"reg", "query", "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall", "/s"}).Output;
  };
  const auto quelts = [](const std::string& Products) {
    const std::regex installed(R"(DisplayName\s+REG_SZ\s+quelt\b)");
    return std::distance(std::sregex_iterator(Products.begin(), Products.end(), installed), std::sregex_iterator());
  };
  const std::string products = installedProducts();
  EXPECT_EQ(quelts(products), 1) << products;
  const std::string version = std::regex_replace(QUELT_VERSION, std::regex("\\."), "\\.");
  EXPECT_TRUE(std::regex_search(products, std::regex(R"(DisplayVersion\s+REG_SZ\s+)" + version + "\\b")))
      << products;
  EXPECT_TRUE(fs::is_regular_file(TaskFile()));
  // The older MSI over the newer one is refused, and the newer one stays as it was.
  EXPECT_NE(Msiexec("/i", QUELT_OLDER_MSI).ExitCode, 0);
  EXPECT_EQ(installedProducts(), products);
  EXPECT_EQ(Content(Installed("ext.ini")), ".mp4=video\r\n.screen=ppt\r\n");
  // The same version made again is the same product (refused, or installed over it): never a
  // second quelt beside the first.
  Msiexec("/i", QUELT_REBUILT_MSI);
  const std::string afterRebuild = installedProducts();
  EXPECT_EQ(quelts(afterRebuild), 1) << afterRebuild;
  EXPECT_EQ(Content(Installed("ext.ini")), ".mp4=video\r\n.screen=ppt\r\n");
}

TEST_F(WineInstaller, TheRemovalLeavesTheChangedFilesAndRemovesTheRest) {
  ASSERT_NO_FATAL_FAILURE(Install());
  WriteFile(Installed("ext.ini"), ".mp4=video\r\n");
  WriteFile(Installed("res/talk.ppt"), "a talk");
  const TCommandResult removal = Msiexec("/x", QUELT_MSI);
  ASSERT_EQ(removal.ExitCode, 0) << removal.Output;
  EXPECT_EQ(Content(Installed("ext.ini")), ".mp4=video\r\n");
  EXPECT_EQ(Content(Installed("res/talk.ppt")), "a talk");
  for (const char* gone : {"quelt.exe", "quelt-keeper.exe", "quelt-setup.exe", "bin.ini", "res/welcome.png",
                           "players/README.txt", "players", "samples"}) {
    SCOPED_TRACE(gone);
    EXPECT_FALSE(fs::exists(Installed(gone)));
  }
  EXPECT_FALSE(fs::exists(TaskFile()));
  EXPECT_NE(Registry(EventSourceKey).ExitCode, 0) << "the event source stays registered";
}

// A socket of the test's namespace on quelt's port, all addresses: what another program at logon
// holds.
class TPortHolder {
public:
  TPortHolder() {
    const int one = 1;
    setsockopt(FSocket, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(CommandPort);
    if (bind(FSocket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || listen(FSocket, 1) != 0)
      throw std::runtime_error("cannot hold port 10080");
  }
  ~TPortHolder() { Release(); }
  void Release() {
    if (FSocket >= 0) close(FSocket);
    FSocket = -1;
  }

private:
  int FSocket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
};

// The port held at logon: quelt.exe ends with 1, its operator line reaches the event log as an
// error, and the keeper starts it again after its retry time, until it runs; an orderly end of
// quelt.exe then ends the keeper with 0.
TEST_F(WineInstaller, TheKeeperStartsQueltAgainAfterAnErrorEndAndTheEventLogHasTheOperatorsLine) {
  ASSERT_NO_FATAL_FAILURE(Install());
  std::optional<TPortHolder> holder(std::in_place);
  const auto keeper = Prefix->Start({Installed("quelt-keeper.exe").string(), "2"}, "-all,+eventlog");
  ASSERT_EQ(Log->ReceiveData(30s), std::optional<std::string>("<!>\r\n")) << keeper->Stderr();
  ASSERT_FALSE(Log->ReceiveUntil("[quelt.exe] stop @", 30s).empty());
  ASSERT_TRUE(WaitUntil([&] { return keeper->Stderr().find("starting it again in 2 s") != std::string::npos; }, 30s))
      << keeper->Stderr();
  const std::string events = keeper->Stderr();
  EXPECT_NE(events.find("err:eventlog:ReportEventW L\"port 10080 is in use by another program; ending\""), std::string::npos)
      << events;
  EXPECT_NE(events.find("eventlog:ReportEventW L\"quelt.exe ended with exit code 1; starting it again in 2 s\""),
            std::string::npos)
      << events;
  EXPECT_TRUE(keeper->Running()) << "the keeper ended after an error end";
  holder.reset();
  // The next start finds the port free and serves.
  ASSERT_FALSE(Log->ReceiveUntil("<!>", 30s).empty()) << keeper->Stderr();
  ASSERT_TRUE(WaitUntil([&] { return !Converse(CommandPort, "CLOSE \r\n\r\n", 5s).empty(); }, 30s));
  EXPECT_TRUE(WaitUntil([&] { return Probe("close", "TfmIndex", "fmIndex").ExitCode == 0; }, 30s));
  const auto status = keeper->WaitForExit(30s);
  ASSERT_TRUE(status.has_value()) << "the keeper did not end with quelt's orderly end";
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0) << keeper->Stderr();
}

TEST_F(WineInstaller, TheLogonTaskIsDefinedAsTheFleetNeedsIt) {
  ASSERT_NO_FATAL_FAILURE(Install());
  struct TCase {
    std::vector<std::string> Arguments;
    std::vector<std::string> Holds;
    std::vector<std::string> HoldsNot;
  };
  const std::vector<std::string> common = {
      "<LogonTrigger>", "<RunLevel>LeastPrivilege</RunLevel>", "<MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>",
      "<ExecutionTimeLimit>PT0S</ExecutionTimeLimit>", "<Interval>PT1M</Interval>", "<Count>255</Count>",
      "<Command>\"C:\\Program Files\\quelt\\quelt-keeper.exe\"</Command>",
      "<WorkingDirectory>C:\\Program Files\\quelt</WorkingDirectory>", "<Priority>4</Priority>"};
  const TCase cases[] = {
      {{"task"}, {"<GroupId>S-1-5-32-545</GroupId>"}, {"<UserId>", "<LogonType>"}},
      {{"task", "--user", "SCREEN-3\\screen & co"},
       {"<UserId>SCREEN-3\\screen &amp; co</UserId>", "<LogonType>InteractiveToken</LogonType>"},
       {"<GroupId>"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Arguments.back());
    std::vector<std::string> command{Installed("quelt-setup.exe").string()};
    command.insert(command.end(), c.Arguments.begin(), c.Arguments.end());
    const TCommandResult definition = Prefix->Run(command);
    ASSERT_EQ(definition.ExitCode, 0);
    std::vector<std::string> holds = common;
    holds.insert(holds.end(), c.Holds.begin(), c.Holds.end());
    for (const std::string& part : holds) EXPECT_NE(definition.Output.find(part), std::string::npos) << part << "\n" << definition.Output;
    for (const std::string& part : c.HoldsNot) EXPECT_EQ(definition.Output.find(part), std::string::npos) << part;
  }
  EXPECT_EQ(Prefix->Run({Installed("quelt-setup.exe").string(), "install", "--controllers", "192.0.2.1 remoteip=any"}).ExitCode, 2)
      << "a word that would reach netsh's command line";
}

// Wine's netsh keeps no rule, so the rule is seen in the commands that the install and the removal
// run (wine's trace of each program start, its backslashes doubled and quotes escaped): the MSI's
// properties reach netsh as its words, and without them the rule is the Private profile's, from
// anyone.
TEST_F(WineInstaller, TheFirewallRuleHasTheGivenProfilesAndControllersAndTheRemovalDeletesIt) {
  const auto traced = [&](std::vector<std::string> Command) {
    Command.insert(Command.begin() + 2, WindowsPath(QUELT_MSI));
    const auto msiexec = Prefix->Start(Command, "-all,+process");
    const auto status = msiexec->WaitForExit(60s);
    EXPECT_TRUE(status.has_value() && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << msiexec->Stderr();
    return msiexec->Stderr();
  };
  const std::string rule = R"(netsh.exe\" advfirewall firewall add rule name=quelt dir=in action=allow protocol=TCP )"
                           R"(localport=10080 program=\"C:\\Program Files\\quelt\\quelt.exe\" )";
  struct TCase {
    std::vector<std::string> Properties;
    std::string Rule;
  };
  const TCase cases[] = {
      {{}, rule + "profile=private\""},
      {{"FIREWALLPROFILE=private,domain", "CONTROLLERS=192.0.2.10,198.51.100.0/24"},
       rule + "profile=private,domain remoteip=192.0.2.10,198.51.100.0/24\""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Rule);
    std::vector<std::string> install{"msiexec", "/i", "/qn"};
    install.insert(install.end(), c.Properties.begin(), c.Properties.end());
    const std::string installed = traced(install);
    EXPECT_NE(installed.find(c.Rule), std::string::npos) << installed;
    const std::string removed = traced({"msiexec", "/x", "/qn"});
    EXPECT_NE(removed.find(R"(netsh.exe\" advfirewall firewall delete rule name=quelt")"), std::string::npos) << removed;
    EXPECT_EQ(removed.find("add rule"), std::string::npos) << removed;
  }
}

// build-windows.sh's signing, with a certificate made here and thrown away: a signed copy of each
// program and of the MSI verifies against it; a copy changed after signing does not.
TEST(WindowsSigning, ASignedCopyVerifiesAndAChangedOneDoesNot) {
  TTempFolder folder("signing");
  const std::string dir = folder.Path() + "/";
  ASSERT_EQ(RunCommand("cd " + ShellQuoted(dir) +
                       " && openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 "
                       "-subj /CN=quelt-test >/dev/null 2>&1"
                       " && openssl pkcs12 -export -inkey key.pem -in cert.pem -out cert.p12 -passout pass:test"),
            0);
  for (const std::string& file : {std::string(QUELT_WINDOWS_STAGE "/quelt.exe"), std::string(QUELT_MSI)}) {
    SCOPED_TRACE(file);
    const std::string copy = dir + fs::path(file).filename().string();
    fs::copy_file(file, copy, fs::copy_options::overwrite_existing);
    ASSERT_EQ(RunCommand("QUELT_SIGN_PKCS12=" + ShellQuoted(dir + "cert.p12") + " QUELT_SIGN_PASSWORD=test " QUELT_SIGN_SCRIPT " " +
                         ShellQuoted(copy) + " >/dev/null"),
              0);
    const std::string verify = "osslsigncode verify -CAfile " + ShellQuoted(dir + "cert.pem") + " -in " + ShellQuoted(copy);
    const TCommandResult signedCopy = RunCapturing(verify + " 2>&1");
    EXPECT_EQ(signedCopy.ExitCode, 0) << signedCopy.Output;
    EXPECT_NE(signedCopy.Output.find("Signature verification: ok"), std::string::npos) << signedCopy.Output;
    // One byte of the program's code (or the MSI's first stream) changed after signing: its bits
    // turned over, so that it differs whatever it was.
    std::fstream changed(copy, std::ios::in | std::ios::out | std::ios::binary);
    changed.seekg(2048);
    const char byte = static_cast<char>(changed.get());
    changed.seekp(2048);
    changed.put(static_cast<char>(~byte));
    changed.close();
    EXPECT_NE(RunCapturing(verify + " 2>&1").ExitCode, 0);
  }
}

}  // namespace
