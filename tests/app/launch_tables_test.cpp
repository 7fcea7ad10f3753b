#include "command_service.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fake_player.h"
#include "loopback.h"
#include "path_names.h"
#include "temp_folder.h"
#include "udp_listener.h"
#include "usender.h"

namespace {

using namespace std::chrono_literals;
using Args = std::vector<std::string>;

// The launch tables' cases on both systems, against the fake player's records (fake_player.h).
// Paths are written with '/' and compared in the system's separator; the window closing is each
// system's own (close_players_x11_test.cpp here, tests/win32/close_players_test.cpp).

// Name with each '/' as this system's separator.
std::string Native(std::string Name) {
  std::replace(Name.begin(), Name.end(), '/', PathDelim);
  return Name;
}

// A folder laid out as beside the executable: ext.ini, bin.ini and res/ with a subfolder, and a
// command service over it whose tables start the fake player.
class LaunchTables : public ::testing::Test {
protected:
  void SetUp() override {
    Service.AppDir = Temp.Path() + PathDelim;
    std::filesystem::create_directories(Service.AppDir + Native("res/sub"));
  }

  void Write(const std::string& Name, const std::string& Content) const {
    std::ofstream(Service.AppDir + Name, std::ios::binary) << Content;
  }
  // Loads tables whose three types all start the fake player.
  void LoadPlayerTables() {
    const std::string player = FakePlayerPath();
    Write("ext.ini", ".ppt=ppt\r\n.mp4=video\r\n.clock=clock\r\n");
    Write("bin.ini", "ppt=" + player + "\r\nVIDEO=" + player + "\r\nclock=" + player + "\r\n");
    Service.LoadLaunchTables();
    Service.ResDir = Service.AppDir + "res" + PathDelim;
  }

  TTempFolder Temp{"launch"};
  TPlayerRecords Records;
  TCommandService Service;
};

// The log listener on the run log's fixed port; the run log is started and stopped around each
// test, as the unit table does around the program.
class LaunchTablesLog : public LaunchTables {
protected:
  void SetUp() override {
    LaunchTables::SetUp();
    USenderStart();
    Listener.TakeOnlyFromPort(LocalPort(LogSender()->Handle));
    ASSERT_EQ(Listener.ReceiveData(2s), "<!>\r\n");
  }
  void TearDown() override {
    USenderStop();
    LaunchTables::TearDown();
  }

  // The datagrams logged from here on, up to the marker this sends last.
  std::vector<std::string> LoggedUntilMarker() {
    LogRaw("marker");
    std::vector<std::string> logged = Listener.ReceiveUntil("marker", 5s);
    EXPECT_FALSE(logged.empty());
    if (!logged.empty()) logged.pop_back();
    return logged;
  }

  // The text of a LogLine datagram: "[" time stamp "] " text CR LF.
  static std::string LineText(const std::string& Datagram) {
    const std::size_t close = Datagram.find("] ");
    EXPECT_EQ(Datagram.front(), '[');
    EXPECT_EQ(close, 20u);
    EXPECT_EQ(Datagram.substr(Datagram.size() - 2), "\r\n");
    return Datagram.substr(close + 2, Datagram.size() - close - 4);
  }

  TUdpListener Listener{19800};
};

TEST_F(LaunchTablesLog, LoadsBothTablesAndLogsThemInFourTexts) {
  Write("ext.ini", ".PPT=ppt\n.mp4=video\r.x = y\r\n\r\n[no pair]");
  Write("bin.ini", "ppt=/usr/bin/slides\r\nvideo=player");
  Service.LoadLaunchTables();
  EXPECT_EQ(Service.ExtMap->Count(), 5);
  EXPECT_EQ(Service.ExtMap->Values(".ppt"), "ppt");
  EXPECT_EQ(Service.BinMap->Values("video"), "player");
  EXPECT_EQ(LoggedUntilMarker(), (Args{"\r\n", ".PPT=ppt\r\n.mp4=video\r\n.x = y\r\n\r\n[no pair]\r\n",
                                       "ppt=/usr/bin/slides\r\nvideo=player\r\n", "\r\n"}));
}

TEST_F(LaunchTables, ATableThatBeginsWithAByteOrderMarkFindsItsFirstEntry) {
  const std::string mark = "\xEF\xBB\xBF";
  const struct {
    const char* Name;
    bool ExtMark;
    bool BinMark;
  } cases[] = {{"ext.ini", true, false}, {"bin.ini", false, true}, {"both", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Write("ext.ini", (c.ExtMark ? mark : "") + ".ppt=ppt\r\n");
    Write("bin.ini", (c.BinMark ? mark : "") + "ppt=" + FakePlayerPath() + "\r\n");
    Service.LoadLaunchTables();
    Service.ResDir = Service.AppDir + "res" + PathDelim;
    EXPECT_EQ(Service.ExtMap->Values(".ppt"), "ppt");
    const std::size_t before = Records.Read().size();
    Service.ShowSlides("talk.ppt");
    const std::vector<TPlayerRecord> records = Records.WaitFor(before + 1);
    ASSERT_EQ(records.size(), before + 1);
    EXPECT_EQ(records.back().Arguments, (Args{"/S", Service.ResDir + "talk.ppt"}));
  }
}

TEST_F(LaunchTablesLog, EmptyTablesAreStillLogged) {
  Write("ext.ini", "");
  Write("bin.ini", std::string("\0ignored", 8));
  Service.LoadLaunchTables();
  EXPECT_EQ(Service.ExtMap->Count(), 0);
  EXPECT_EQ(Service.BinMap->Count(), 0);
  EXPECT_EQ(LoggedUntilMarker(), (Args{"\r\n", "", "", "\r\n"}));
}

TEST_F(LaunchTablesLog, AMissingFileEndsTheStepSilentlyWithWhatWasLoaded) {
  Write("bin.ini", "ppt=slides");
  Service.LoadLaunchTables();  // no ext.ini
  ASSERT_NE(Service.ExtMap, nullptr);
  ASSERT_NE(Service.BinMap, nullptr);
  EXPECT_EQ(Service.ExtMap->Count(), 0);
  EXPECT_EQ(Service.BinMap->Count(), 0);
  EXPECT_EQ(LoggedUntilMarker(), Args{});

  std::filesystem::remove(Service.AppDir + "bin.ini");
  Write("ext.ini", ".ppt=ppt");
  Service.LoadLaunchTables();  // no bin.ini
  EXPECT_EQ(Service.ExtMap->Values(".ppt"), "ppt");
  EXPECT_EQ(Service.BinMap->Count(), 0);
  EXPECT_EQ(LoggedUntilMarker(), Args{});
}

TEST_F(LaunchTablesLog, ShowSlidesLogsTheFolderAndThePathThenStartsThePptProgram) {
  LoadPlayerTables();
  LoggedUntilMarker();
  Service.ShowSlides("my talk.ppt");
  const std::vector<TPlayerRecord> records = Records.WaitFor(1);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].Arguments, (Args{"/S", Service.ResDir + "my talk.ppt"}));
  EXPECT_EQ(records[0].WorkingFolder + PathDelim, Service.ResDir);
#ifndef _WIN32
  // What a POSIX start hands on besides (Windows handles: win32/start_program_test.cpp).
  EXPECT_TRUE(records[0].StdinIsDevNull);
  EXPECT_EQ(records[0].ExtraDescriptors, "");  // the run log's socket stays with quelt
#endif
  const std::vector<std::string> logged = LoggedUntilMarker();
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_EQ(LineText(logged[0]), Service.ResDir);
  EXPECT_EQ(LineText(logged[1]), Service.ResDir + "my talk.ppt");
}

TEST_F(LaunchTablesLog, PlayVideoAndRunByTypeLogNothing) {
  LoadPlayerTables();
  LoggedUntilMarker();
  Service.PlayVideo("clip.mp4");
  Service.RunByType("clock");
  ASSERT_EQ(Records.WaitFor(2).size(), 2u);
  EXPECT_EQ(LoggedUntilMarker(), Args{});
}

TEST_F(LaunchTablesLog, ANameWithADoubleQuoteStartsNothingAndIsRefused) {
  LoadPlayerTables();
  LoggedUntilMarker();
  for (const char* name : {"a\".ppt", "\"", "x\" /evil \"y.ppt", "..\\\".ppt"}) {
    SCOPED_TRACE(name);
    Service.ShowSlides(name);
    Service.PlayVideo(name);
    const std::vector<std::string> logged = LoggedUntilMarker();
    ASSERT_EQ(logged.size(), 2u);
    for (const std::string& line : logged)
      EXPECT_EQ(LineText(line), std::string("not started: the file name ") + name +
                                    " has a double quote, which the player's arguments cannot carry");
  }
  Service.RunByType("clock");  // something that does start, to wait for
  const std::vector<TPlayerRecord> records = Records.WaitFor(1);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].Arguments, Args{});
}

TEST_F(LaunchTablesLog, ANameThatReachesOutsideTheMediaFolderStartsNothingAndSaysWhy) {
  LoadPlayerTables();
  LoggedUntilMarker();
  const std::string outside = "a .. folder part, leading outside " + Service.ResDir;
  std::vector<std::pair<std::string, std::string>> names = {
      {"../x.ppt", outside}, {"..\\x.ppt", outside}, {"sub/../../x.ppt", outside}, {"sub\\..\\..\\x.ppt", outside},
      {"..", outside}, {"sub/..", outside}, {std::string("..\0.ppt", 7), outside}, {"/../x.ppt", outside},
      {"\\\\host\\..\\..\\x.ppt", outside},
  };
#ifdef _WIN32
  // Windows drops the dots and spaces that end a part, a colon names a drive or a stream, and a
  // device name opens a device wherever it stands.
  const std::string drive = "a drive or stream name, leading outside " + Service.ResDir;
  const std::string device = "a device name part, naming no file in " + Service.ResDir;
  names.insert(names.end(), {{"C:\\..\\x.ppt", drive}, {"C:\\x.ppt", drive}, {"C:x", drive}, {"...", outside},
                             {".. ", outside}, {"sub\\...\\x.ppt", outside}, {"x:stream", drive},
                             {"NUL.mp4", device}, {"COM1.ppt", device}, {"aux.ppt", device}, {"CON.ppt", device},
                             {"CONIN$.ppt", device}, {"CON .ppt", device}, {"sub\\lpt9\\x.ppt", device},
                             {"conout$.PPT", device}, {"COM\xB9.ppt", device}, {"prn..", device}});
#else
  names.push_back({"C:\\..\\x.ppt", outside});
#endif
  for (const auto& [name, reason] : names) {
    SCOPED_TRACE(name);
    for (const bool slides : {true, false}) {
      if (slides) Service.ShowSlides(name);
      else Service.PlayVideo(name);
      const std::vector<std::string> logged = LoggedUntilMarker();
      ASSERT_EQ(logged.size(), 1u);
      // The name as it came, its bytes after a NUL included.
      EXPECT_EQ(LineText(logged[0]), "not started: the file name " + name + " has " + reason);
    }
  }
  Service.RunByType("clock");
  const std::vector<TPlayerRecord> records = Records.WaitFor(1);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].Arguments, Args{});
}

TEST_F(LaunchTables, NamesInsideTheMediaFolderStartWithBackslashesAsFolders) {
  LoadPlayerTables();
  struct TCase {
    std::string Name;
    std::string Path;  // relative to ResDir, '/' for the separator
  };
  std::vector<TCase> cases = {
      {"sub\\clip.mp4", "sub/clip.mp4"}, {"sub/clip.mp4", "sub/clip.mp4"}, {"..clip.mp4", "..clip.mp4"},
      {"a..b.mp4", "a..b.mp4"},          {"./clip.mp4", "./clip.mp4"},
      // A leading or doubled separator is joined below the media folder, collapsed.
      {"/clip.mp4", "clip.mp4"},         {"\\sub\\clip.mp4", "sub/clip.mp4"}, {"//clip.mp4", "clip.mp4"},
      {"sub//clip.mp4", "sub/clip.mp4"}, {"/etc/passwd.mp4", "etc/passwd.mp4"},
      {"\\\\host\\share\\x.mp4", "host/share/x.mp4"},
      // Names that only look like devices.
      {"CONSOLE.mp4", "CONSOLE.mp4"}, {"COM10.mp4", "COM10.mp4"}, {"xNUL.mp4", "xNUL.mp4"},
      {"sub\\LPT.mp4", "sub/LPT.mp4"},
  };
#ifndef _WIN32
  // Plain names here; on Windows a drive, a part of dots and a device name lead outside or to a
  // device (the refused names' case).
  cases.insert(cases.end(), {{"sub\\...\\clip.mp4", "sub/.../clip.mp4"}, {"C:\\x.mp4", "C:/x.mp4"},
                             {"CON.mp4", "CON.mp4"}, {"nul.mp4", "nul.mp4"}, {"COM1.mp4", "COM1.mp4"},
                             {"sub/aux/clip.mp4", "sub/aux/clip.mp4"}, {"CONIN$.mp4", "CONIN$.mp4"},
                             {"CON .mp4", "CON .mp4"}});
#endif
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::size_t before = Records.Read().size();
    Service.PlayVideo(c.Name);
    const std::vector<TPlayerRecord> records = Records.WaitFor(before + 1);
    ASSERT_EQ(records.size(), before + 1);
    EXPECT_EQ(records.back().Arguments, (Args{"/fullscreen", "/open", "/close", Service.ResDir + Native(c.Path)}));
    EXPECT_EQ(records.back().WorkingFolder + PathDelim, Service.ResDir);
  }
}

TEST_F(LaunchTables, RunByTypeStartsTheTypesProgramWithoutArguments) {
  LoadPlayerTables();
  Service.RunByType("clock");
  const std::vector<TPlayerRecord> records = Records.WaitFor(1);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].Arguments, Args{});
  EXPECT_EQ(records[0].WorkingFolder + PathDelim, Service.ResDir);
}

TEST_F(LaunchTables, ATypeMissingFromBinIniStartsNothing) {
  Write("ext.ini", ".mp4=video\r\n");
  Write("bin.ini", "ppt=" + FakePlayerPath() + "\r\nvideo =" + FakePlayerPath() + "\r\n");
  Service.LoadLaunchTables();
  Service.ResDir = Service.AppDir + "res" + PathDelim;
  Service.PlayVideo("clip.mp4");   // "video " is not "video"
  Service.RunByType("Clock");      // no clock line at all
  Service.RunByType("PPT");        // names ignore case: this one starts
  const std::vector<TPlayerRecord> records = Records.WaitFor(1);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].Arguments, Args{});
  std::this_thread::sleep_for(200ms);  // a late wrong start would show up here
  EXPECT_EQ(Records.Read().size(), 1u);
}

TEST_F(LaunchTables, StartsFromManyThreadsAtOnce) {
  LoadPlayerTables();
  std::vector<std::thread> workers;
  for (int t = 0; t < 8; ++t)
    workers.emplace_back([this, t] {
      Service.PlayVideo("clip" + std::to_string(t) + ".mp4");
      Service.RunByType("clock");
    });
  for (std::thread& worker : workers) worker.join();
  EXPECT_EQ(Records.WaitFor(16).size(), 16u);
}

}  // namespace
