#pragma once

// What the run log unit's cases share: the datagrams' shapes, and a log listener on the run log's
// fixed port, alone or beside another program's run log.

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foreign_sender.h"
#include "loopback.h"
#include "udp_listener.h"
#include "usender.h"

using TDatagrams = std::vector<TUdpListener::TDatagram>;

inline const std::string StartMarker = "<!>\r\n";
// The stop line names the program as the system names its executable.
#ifdef _WIN32
inline const std::regex StopLine(R"(\[runlog_tests\.exe\] stop @ \d{4}-\d\d-\d\d \d\d:\d\d:\d\d\r\n)");
#else
inline const std::regex StopLine(R"(\[runlog_tests\] stop @ \d{4}-\d\d-\d\d \d\d:\d\d:\d\d\r\n)");
#endif
inline const std::regex LogLinePrefix(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] )");

// A log line of Text: "[", the 19-character time stamp, "] ", Text, CR LF.
inline void ExpectLogLine(const std::string& Datagram, const std::string& Text) {
  ASSERT_EQ(Datagram.size(), 24 + Text.size()) << Datagram;
  EXPECT_TRUE(std::regex_match(Datagram.substr(0, 22), LogLinePrefix)) << Datagram;
  EXPECT_EQ(Datagram.substr(22), Text + "\r\n");
}

// The run log's listener on its fixed port, as a log viewer beside quelt would have it, alone or
// beside another program's sender on the machine; each case takes only what its LogSender sent.
class USender : public ::testing::TestWithParam<TNeighbours> {
protected:
  void SetUp() override {
    try {
      Log = std::make_unique<TUdpListener>(19800);
    } catch (const std::exception& e) {
      FAIL() << e.what() << " (is another log listener running?)";
    }
    if (GetParam() == TNeighbours::ForeignSender) Foreign = std::make_unique<TForeignSender>(19800);
  }

  void TearDown() override {
    if (Foreign && Log) {
      EXPECT_GT(Log->Dropped(), 0u) << "the foreign datagrams must have reached the listener";
    }
  }

  // The unit's start step; from here on the listener takes only the datagrams of LogSender's socket
  // (port 0 when it has none, which no datagram comes from).
  void Start() {
    USenderStart();
    Log->TakeOnlyFromPort(LogSender()->Handle != NoSocket ? LocalPort(LogSender()->Handle) : 0);
  }

  std::unique_ptr<TUdpListener> Log;
  std::unique_ptr<TForeignSender> Foreign;
};

