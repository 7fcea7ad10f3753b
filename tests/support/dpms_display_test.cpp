// The DPMS stand-in's own bytes, seen by a client that writes the protocol by hand in the byte order
// xcb never asks for on this machine (most significant byte first).

#include <cstdint>
#include <string>

#include <gtest/gtest.h>
#include <sys/socket.h>

#include "dpms_display.h"
#include "loopback.h"

namespace {

using namespace std::chrono_literals;

// Exactly Size bytes, or what came before the peer stopped sending.
std::string ReceiveExactly(int Fd, std::size_t Size) {
  std::string received(Size, '\0');
  std::size_t got = 0;
  while (got < Size && loopback::Readable(Fd, 5s)) {
    const ssize_t n = recv(Fd, received.data() + got, Size - got, 0);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  received.resize(got);
  return received;
}

unsigned Byte(const std::string& Bytes, std::size_t At) { return static_cast<unsigned char>(Bytes.at(At)); }

TEST(DpmsDisplay, AnswersInTheClientsByteOrderAndRefusesWhatItDoesNotKnow) {
  const TDpmsDisplay display({.ScreenSaver = true, .Dpms = true, .Capable = true, .Enabled = true, .PowerLevel = 0,
                              .Refused = ""});
  const std::string& name = display.Name();
  const loopback::TFd x = loopback::Connect(6000 + std::stoi(name.substr(name.find(':') + 1)));
  ASSERT_TRUE(x.Valid());
  // Most significant byte first, protocol 11.0, no authorization.
  loopback::SendAll(x.Get(), std::string{'B', 0, 0, 11, 0, 0, 0, 0, 0, 0, 0, 0});
  const std::string head = ReceiveExactly(x.Get(), 8);
  ASSERT_EQ(head.size(), 8u);
  EXPECT_EQ(head.substr(0, 6), (std::string{1, 0, 0, 11, 0, 0})) << "success, protocol 11.0";
  const std::string setup = ReceiveExactly(x.Get(), (Byte(head, 6) << 8 | Byte(head, 7)) * 4);
  ASSERT_GE(setup.size(), 60u);
  EXPECT_EQ(Byte(setup, 20), 1u) << "one screen";
  EXPECT_EQ(Byte(setup, 22), 1u) << "images most significant byte first";
  // The root window after the fixed part, the vendor's 14 bytes padded to 16, and one format.
  EXPECT_EQ(setup.substr(32, 14), "quelt stand-in");
  EXPECT_EQ(setup.substr(56, 4), (std::string{0, 0, 1, 0})) << "root window 0x100";

  loopback::SendAll(x.Get(), std::string{98, 0, 0, 3, 0, 4, 0, 0} + "DPMS");
  const std::string present = ReceiveExactly(x.Get(), 32);
  ASSERT_EQ(present.size(), 32u);
  EXPECT_EQ(Byte(present, 0), 1u) << "a reply";
  EXPECT_EQ(present.substr(2, 6), (std::string{0, 1, 0, 0, 0, 0})) << "to request 1, nothing after its 32 bytes";
  EXPECT_EQ(Byte(present, 8), 1u) << "present";
  EXPECT_EQ(Byte(present, 9), 141u) << "its major opcode";

  // FreeGC, which this server does not know.
  loopback::SendAll(x.Get(), std::string{60, 0, 0, 2, 0, 0, 0, 1});
  const std::string error = ReceiveExactly(x.Get(), 32);
  ASSERT_EQ(error.size(), 32u);
  EXPECT_EQ(error.substr(0, 4), (std::string{0, 1, 0, 2})) << "BadRequest, to request 2";
  EXPECT_EQ(Byte(error, 10), 60u) << "its major opcode";
  EXPECT_EQ(display.Records(), "QueryExtension DPMS -> present\nRequest 60.0 -> BadRequest\n");
}

}  // namespace
