#include <chrono>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child_process.h"
#include "controller.h"
#include "network_namespace.h"
#include "quelt_process.h"
#include "xvfb_server.h"

using namespace std::chrono_literals;

namespace {

constexpr unsigned short CommandPort = 10080;

// The command line of the script with these arguments, each quoted for the shell.
std::string ScriptLine(const std::vector<std::string>& Arguments) {
  std::string line = QUELT_SCRIPT;
  for (const std::string& argument : Arguments) line += " '" + argument + "'";
  return line;
}

// A "screen" namespace in which nftables works; the script runs there. Another table of the
// screen's, in two families, is loaded first, so that a test can tell the script left it alone.
class ScreenFirewall : public ::testing::Test {
protected:
  void SetUp() override {
    if (const auto why = NamespacesUnavailable()) GTEST_SKIP() << *why;
    Screen = std::make_unique<TNetworkNamespace>("screen");
    ASSERT_EQ(RunCommand("command -v nft >/dev/null"), 0) << "nft is not installed: run scripts/install-deps.sh";
    const TCommandResult probe = RunCapturing(Screen->Inside("nft add table inet probe 2>&1"));
    if (probe.ExitCode != 0) GTEST_SKIP() << "nftables cannot be used in a namespace here: " << probe.Output;
    ASSERT_EQ(RunCommand(Screen->Inside("nft delete table inet probe")), 0);
    const std::string others = R"(table ip keep {
  chain in {
    type filter hook input priority 10; policy accept
    tcp dport 9 counter drop
  }
}
table inet keep {
  set s {
    type ipv4_addr
    elements = { 192.0.2.9 }
  }
  chain out {
    type filter hook output priority 0; policy accept
    ip daddr @s counter drop
  }
}
)";
    ASSERT_EQ(RunCommand(Screen->Inside("nft -f - <<'EOF'\n" + others + "EOF")), 0);
    OtherTables = Ruleset();
  }

  // The whole ruleset of the screen, as nft lists it.
  std::string Ruleset() const { return RunCapturing(Screen->Inside("nft list ruleset")).Output; }

  // The screen's ruleset without the script's own table.
  std::string RulesetWithoutQuelt() const {
    return RunCapturing(Screen->Inside("nft list ruleset | sed '/^table inet quelt {/,/^}/d'")).Output;
  }

  // Runs the script in the screen; its standard error is kept in Errors.
  int Script(const std::vector<std::string>& Arguments, std::string* Output = nullptr) {
    const TCommandResult result = RunCapturing(Screen->Inside(ScriptLine(Arguments) + " 2>" + Errors.Path() + "/stderr"));
    if (Output != nullptr) *Output = result.Output;
    return result.ExitCode;
  }
  std::string LastErrors() const { return RunCapturing("cat " + Errors.Path() + "/stderr").Output; }

  std::unique_ptr<TNetworkNamespace> Screen;
  std::string OtherTables;
  TTempFolder Errors{"firewall"};
};

TEST_F(ScreenFirewall, EveryArgumentIsCheckedBeforeAnythingIsLoaded) {
  ASSERT_EQ(Script({"203.0.113.7"}), 0) << LastErrors();
  struct TCase {
    const char* Name;
    std::vector<std::string> Arguments;
    int ExitCode;
    std::string Said;  // in the table's listing when loaded, on standard error when refused
  };
  const TCase cases[] = {
      {"an IPv4 address", {"192.0.2.2"}, 0, "192.0.2.2"},
      {"an IPv4 network", {"198.51.100.0/24"}, 0, "198.51.100.0/24"},
      {"an IPv6 network", {"2001:db8:1::/64"}, 0, "2001:db8:1::/64"},
      {"IPv6 in full and in capitals", {"2001:DB8:0:0:0:0:0:1"}, 0, "2001:db8::1"},
      {"IPv6 with an IPv4 tail", {"64:ff9b::192.0.2.1"}, 0, "64:ff9b::c000:201"},
      {"a repeated address", {"192.0.2.2", "192.0.2.2"}, 0, "elements = { 192.0.2.2 }"},
      {"a host name", {"192.0.2.2", "controller.example.org"}, 2, "\"controller.example.org\" is no IPv4 or IPv6"},
      {"an IPv4 number too large", {"192.0.2.256"}, 2, "\"192.0.2.256\" is no IPv4 or IPv6"},
      {"a leading zero", {"192.0.2.010"}, 2, "\"192.0.2.010\" is no IPv4 or IPv6"},
      {"three numbers", {"192.0.2"}, 2, "\"192.0.2\" is no IPv4 or IPv6"},
      {"two double colons", {"2001:db8::1::2"}, 2, "\"2001:db8::1::2\" is no IPv4 or IPv6"},
      {"nine groups", {"1:2:3:4:5:6:7:8:9"}, 2, "\"1:2:3:4:5:6:7:8:9\" is no IPv4 or IPv6"},
      {"a zone", {"fe80::1%eth0"}, 2, "\"fe80::1%eth0\" is no IPv4 or IPv6"},
      {"an IPv4 prefix too long", {"192.0.2.0/33"}, 2, "an IPv4 prefix length is at most 32"},
      {"an IPv6 prefix too long", {"2001:db8::/129"}, 2, "an IPv6 prefix length is at most 128"},
      {"an empty prefix", {"192.0.2.0/"}, 2, "the prefix length after / must be a decimal number"},
      {"IPv4 host bits", {"192.0.2.7/24"}, 2, "\"192.0.2.7/24\" has host bits set; the network is 192.0.2.0/24"},
      {"IPv6 host bits", {"2001:db8::1/64"}, 2, "has host bits set; the network is 2001:db8:0:0:0:0:0:0/64"},
      {"an empty argument", {""}, 2, "\"\" is no IPv4 or IPv6"},
      {"a shell word", {"192.0.2.2;reboot"}, 2, "is no IPv4 or IPv6"},
      {"an unknown option", {"--all"}, 2, "usage:"},
      {"no argument", {}, 2, "usage:"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string before = Ruleset();
    ASSERT_EQ(Script(c.Arguments), c.ExitCode) << LastErrors();
    if (c.ExitCode == 0) {
      std::string listing;
      ASSERT_EQ(Script({"--show"}, &listing), 0) << LastErrors();
      EXPECT_NE(listing.find(c.Said), std::string::npos) << listing;
    } else {
      EXPECT_NE(LastErrors().find(c.Said), std::string::npos) << LastErrors();
      EXPECT_EQ(Ruleset(), before) << "a refused list changed the firewall";
    }
    EXPECT_EQ(RulesetWithoutQuelt(), OtherTables);
  }
}

// A program on a dual-stack socket shows an IPv4 peer as ::ffff:a.b.c.d; the packets on the wire are
// IPv4, so such an address belongs in the IPv4 set.
TEST_F(ScreenFirewall, AnIPv4MappedAddressGoesIntoTheIPv4Set) {
  struct TCase {
    const char* Name;
    std::vector<std::string> Arguments;
    std::string Set4;  // the elements as nft lists them
    std::string Set6;
  };
  const TCase cases[] = {
      {"a mapped address", {"::ffff:192.0.2.1"}, "192.0.2.1", ""},
      {"in hexadecimal and capitals", {"::FFFF:c000:201"}, "192.0.2.1", ""},
      {"a mapped network", {"::ffff:198.51.100.0/120"}, "198.51.100.0/24", ""},
      {"beside plain addresses", {"::ffff:192.0.2.1", "2001:db8::1", "192.0.2.9"}, "192.0.2.1, 192.0.2.9", "2001:db8::1"},
      {"the IPv4-compatible form is no mapping", {"::192.0.2.1"}, "", "::192.0.2.1"},
  };
  const auto elements = [](const std::string& Listing, const std::string& Set) {
    std::smatch found;
    const std::regex set("set " + Set + R"( \{[^}]*?elements = \{ ([^}]*?) \})");
    return std::regex_search(Listing, found, set) ? found[1].str() : std::string();
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_EQ(Script(c.Arguments), 0) << LastErrors();
    std::string listing;
    ASSERT_EQ(Script({"--show"}, &listing), 0) << LastErrors();
    EXPECT_EQ(elements(listing, "controllers4"), c.Set4) << listing;
    EXPECT_EQ(elements(listing, "controllers6"), c.Set6) << listing;
  }
  const std::string before = Ruleset();
  EXPECT_EQ(Script({"::ffff:192.0.2.7/120"}), 2);
  EXPECT_NE(LastErrors().find("\"::ffff:192.0.2.7/120\" has host bits set; the network is ::ffff:192.0.2.0/120"),
            std::string::npos)
      << LastErrors();
  EXPECT_EQ(Ruleset(), before);
}

TEST_F(ScreenFirewall, ShowPrintsTheTableAndOffRemovesIt) {
  std::string listing;
  ASSERT_EQ(Script({"--show"}, &listing), 0) << LastErrors();
  EXPECT_NE(listing.find("no table inet quelt is loaded"), std::string::npos) << listing;

  ASSERT_EQ(Script({"192.0.2.2", "2001:db8:1::/64"}), 0) << LastErrors();
  ASSERT_EQ(Script({"--show"}, &listing), 0) << LastErrors();
  for (const char* part : {"table inet quelt {", "192.0.2.2", "2001:db8:1::/64", "tcp dport 10080 iif \"lo\" accept",
                           "tcp dport 10080 ip saddr @controllers4 accept",
                           "tcp dport 10080 ip6 saddr @controllers6 accept"})
    EXPECT_NE(listing.find(part), std::string::npos) << part << " not in:\n" << listing;
  EXPECT_TRUE(std::regex_search(listing, std::regex("tcp dport 10080 counter packets \\d+ bytes \\d+ drop"))) << listing;

  for (int time = 0; time < 2; ++time) {
    SCOPED_TRACE(time == 0 ? "--off" : "--off again");
    ASSERT_EQ(Script({"--off"}), 0) << LastErrors();
    EXPECT_EQ(Ruleset(), OtherTables);
  }
  ASSERT_EQ(Script({"--show"}, &listing), 0) << LastErrors();
  EXPECT_NE(listing.find("no table inet quelt is loaded"), std::string::npos) << listing;
}

// The screen runs quelt, and beside it a stand-in listener on port 10080 over IPv6, since quelt's
// own port is IPv4 only. A controller and a stranger reach the screen over links of their own.
class ControllersOnly : public ScreenFirewall {
protected:
  void SetUp() override {
    ScreenFirewall::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Controller = std::make_unique<TNetworkNamespace>("controller");
    Stranger = std::make_unique<TNetworkNamespace>("stranger");
    JoinByVeth(*Screen, {"192.0.2.1/24", "2001:db8:1::1/64"}, *Controller, {"192.0.2.2/24", "2001:db8:1::2/64"});
    JoinByVeth(*Screen, {"198.51.100.1/24", "2001:db8:2::1/64"}, *Stranger, {"198.51.100.2/24", "2001:db8:2::2/64"});
    {
      TInNamespace inScreen(*Screen);
      Quelt = std::make_unique<TQueltProcess>(Folder.Executable(), SharedXvfb().Display(), Folder.SessionFolder());
      // The stand-in takes the request's line before it answers: a line left unread when it ends
      // would make socat reset the connection, and the answer could be lost.
      Stand6 = std::make_unique<TChildProcess>(std::vector<std::string>{
          "socat", "TCP6-LISTEN:10080,ipv6only=1,reuseaddr,fork", "SYSTEM:read -r line; printf OK"});
    }
    ASSERT_TRUE(WaitUntil([&] { return Answered(*Screen, "127.0.0.1", 1s) && Answered(*Screen, "::1", 1s); }, 15s))
        << Quelt->Stderr() << Stand6->Stderr();
  }

  // Whether a connection from Peer to Address gets the reply within the time: quelt's 143 bytes over
  // IPv4, the stand-in's over IPv6.
  bool Answered(const TNetworkNamespace& Peer, const std::string& Address, std::chrono::milliseconds TimeOut) {
    const bool v6 = Address.find(':') != std::string::npos;
    TInNamespace inPeer(Peer);
    const std::string reply = Converse(Address, CommandPort, "\r\n", TimeOut);
    return v6 ? reply == "OK" : reply.size() == 143 && reply.rfind("HTTP/1.1 200 OK\r\n", 0) == 0;
  }

  // The packets the table has dropped so far; 0 without the table.
  long Dropped() const {
    const std::string listing = RunCapturing(Screen->Inside("nft list table inet quelt 2>/dev/null")).Output;
    std::smatch count;
    return std::regex_search(listing, count, std::regex("counter packets (\\d+)")) ? std::stol(count[1]) : 0;
  }

  struct TPeer {
    const char* Name;
    const TNetworkNamespace& From;
    std::string Address;
  };
  // Who asks the screen, and at which of its addresses; loopback first.
  std::vector<TPeer> Peers() const {
    return {{"loopback IPv4", *Screen, "127.0.0.1"},         {"loopback IPv6", *Screen, "::1"},
            {"controller IPv4", *Controller, "192.0.2.1"},   {"controller IPv6", *Controller, "2001:db8:1::1"},
            {"stranger IPv4", *Stranger, "198.51.100.1"},    {"stranger IPv6", *Stranger, "2001:db8:2::1"}};
  }

  // Checks who gets the reply (Reaches, in the order of Peers()); one who does not must have been
  // dropped by the table rather than have failed for another reason. A reply may take long on a busy
  // machine, so it is waited for long; one that must not come is given 1.5 s, in which the drop rule
  // must have counted the connection's first packet.
  void ExpectReached(const std::vector<bool>& Reaches) {
    const std::vector<TPeer> peers = Peers();
    for (std::size_t i = 0; i < peers.size(); ++i) {
      SCOPED_TRACE(peers[i].Name);
      const long dropped = Dropped();
      EXPECT_EQ(Answered(peers[i].From, peers[i].Address, Reaches[i] ? 15s : 1500ms), Reaches[i]);
      if (!Reaches[i]) {
        EXPECT_GT(Dropped(), dropped) << "not answered, but not dropped by the table";
      }
    }
  }

  std::unique_ptr<TNetworkNamespace> Controller, Stranger;
  TStagedFolder Folder;
  std::unique_ptr<TQueltProcess> Quelt;
  std::unique_ptr<TChildProcess> Stand6;
};

TEST_F(ControllersOnly, OnlyTheListedReachThePortAndLoopbackAlways) {
  {
    SCOPED_TRACE("before the script: everyone");
    ExpectReached({true, true, true, true, true, true});
  }
  struct TStep {
    const char* Name;
    std::vector<std::string> Arguments;
    std::vector<bool> Reaches;  // controller v4, controller v6, stranger v4, stranger v6
  };
  const TStep steps[] = {
      {"the controller's IPv4 address", {"192.0.2.2"}, {true, false, false, false}},
      {"the controller's networks", {"192.0.2.0/24", "2001:db8:1::/64"}, {true, true, false, false}},
      {"run again, the list is replaced", {"198.51.100.2", "2001:db8:2::2"}, {false, false, true, true}},
      {"both, by address and network", {"192.0.2.2", "198.51.100.0/24", "2001:db8::/32"}, {true, true, true, true}},
      {"someone else", {"203.0.113.7", "2001:db8:99::/48"}, {false, false, false, false}},
      {"the controller's IPv4 address, mapped", {"::ffff:192.0.2.2"}, {true, false, false, false}},
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.Name);
    ASSERT_EQ(Script(step.Arguments), 0) << LastErrors();
    std::vector<bool> reaches{true, true};
    reaches.insert(reaches.end(), step.Reaches.begin(), step.Reaches.end());
    ExpectReached(reaches);
    EXPECT_EQ(RulesetWithoutQuelt(), OtherTables);
  }
  ASSERT_EQ(Script({"--off"}), 0) << LastErrors();
  {
    SCOPED_TRACE("after --off: everyone");
    ExpectReached({true, true, true, true, true, true});
  }
  EXPECT_EQ(Ruleset(), OtherTables);
  EXPECT_TRUE(Quelt->Running());
}

}  // namespace
