#include "start_program.h"

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "start_probe.h"
#include "temp_folder.h"
#include "wait_until.h"
#include "sockets.h"

namespace {

// Starts through the shell's OPEN verb in a folder of the test's own, with the probe recording
// what it was given.
class ProgramStart : public ::testing::Test {
protected:
  void SetUp() override {
    WSADATA data{};
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    std::filesystem::create_directories(Folder);
  }
  void TearDown() override { WSACleanup(); }

  // A socket of this process as the components make theirs, or one that children may inherit.
  static SOCKET Socket(bool Inheritable) {
    // A plain socket() is inheritable, as Winsock makes them by default.
    return Inheritable ? socket(AF_INET, SOCK_STREAM, 0) : OpenSocket(AF_INET, SOCK_STREAM, 0);
  }

  TTempFolder Temp{"shell"};
  std::string Folder = Temp.Path() + "\\my res";
  TStartProbe Probe{Temp.Path() + "\\record.txt"};
};

TEST_F(ProgramStart, PassesTheDesignsArgumentFormsAndStartsInTheFolder) {
  const struct {
    const char* Name;
    const char* Parameters;
    std::string Tail;  // what the command line ends with after the program
  } cases[] = {
      {"slides", "/S \"C:\\res\\my talk.ppt\"", " /S \"C:\\res\\my talk.ppt\""},
      {"video", "/fullscreen /open /close \"C:\\res\\sub\\clip.mp4\"", " /fullscreen /open /close \"C:\\res\\sub\\clip.mp4\""},
      {"by type, no parameters", nullptr, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_TRUE(StartProgram(TStartProbe::Program(), c.Parameters, Folder));
    const auto record = Probe.WaitForRecord();
    ASSERT_TRUE(record.has_value());
    const std::string& line = record->CommandLine;
    // The program comes first, quoted or not as the shell writes it; the parameters as given.
    ASSERT_GE(line.size(), c.Tail.size());
    EXPECT_EQ(line.substr(line.size() - c.Tail.size()), c.Tail) << line;
    EXPECT_NE(line.find("quelt_start_probe"), std::string::npos) << line;
    EXPECT_TRUE(std::filesystem::equivalent(record->Folder, Folder)) << record->Folder;
  }
}

TEST_F(ProgramStart, AProgramThatIsNotThereIsReportedAndNothingStarts) {
  EXPECT_FALSE(StartProgram(Temp.Path() + "\\missing.exe", nullptr, Folder));
  EXPECT_FALSE(StartProgram("", nullptr, Folder));
}

// The probe's own check is shown to see an inherited socket: a start that hands on every
// inheritable handle (CreateProcessA with inheritance) passes the inheritable one, never ours.
// The shell's start then must not pass ours either.
TEST_F(ProgramStart, TheStartedProgramInheritsNoSocketOfOurs) {
  const SOCKET ours = Socket(false);
  const SOCKET inheritable = Socket(true);
  ASSERT_NE(ours, INVALID_SOCKET);
  ASSERT_NE(inheritable, INVALID_SOCKET);
  const std::string parameters = "socket=" + std::to_string(ours) + " socket=" + std::to_string(inheritable);
  const std::string notOurs = "socket=" + std::to_string(ours) + " not inherited";

  // Built up in steps: GCC 12 warns falsely on a literal + string + literal chain here.
  std::string line = "\"";
  line += TStartProbe::Program();
  line += "\" " + parameters;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, Folder.c_str(), &startup, &process));
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  const auto inheriting = Probe.WaitForRecord();
  ASSERT_TRUE(inheriting.has_value());
  EXPECT_EQ(inheriting->Sockets,
            (std::vector<std::string>{notOurs, "socket=" + std::to_string(inheritable) + " inherited"}));

  ASSERT_TRUE(StartProgram(TStartProbe::Program(), parameters.c_str(), Folder));
  const auto shell = Probe.WaitForRecord();
  ASSERT_TRUE(shell.has_value());
  ASSERT_EQ(shell->Sockets.size(), 2u);
  EXPECT_EQ(shell->Sockets[0], notOurs);
  closesocket(ours);
  closesocket(inheritable);
}

TEST_F(ProgramStart, AListeningPortOfOursIsFreeOnceWeCloseItWhileTheProgramRuns) {
  const SOCKET listener = OpenSocket(AF_INET, SOCK_STREAM, 0);
  ASSERT_NE(listener, INVALID_SOCKET);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  int length = sizeof address;
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);

  ASSERT_TRUE(StartProgram(TStartProbe::Program(), "stay", Folder));
  ASSERT_TRUE(Probe.WaitForRecord().has_value());  // it runs, and stays until released
  closesocket(listener);
  const SOCKET again = OpenSocket(AF_INET, SOCK_STREAM, 0);
  ASSERT_NE(again, INVALID_SOCKET);
  AllowRebindAfterEnd(again);
  EXPECT_EQ(bind(again, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << WSAGetLastError();
  EXPECT_EQ(listen(again, 4), 0);
  closesocket(again);
  std::ofstream(Folder + "\\release") << "";
  EXPECT_TRUE(WaitUntil([&] { return !std::filesystem::exists(Folder + "\\release"); }, std::chrono::seconds(20)));
}

}  // namespace
