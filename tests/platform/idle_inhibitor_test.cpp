#include "idle_inhibitor.h"

#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "scoped_variable.h"
#include "session_bus.h"
#include "silent_display.h"
#include "temp_folder.h"

using namespace std::chrono_literals;

namespace {

enum class TBus { WithService, WithoutService, Silent, None };

struct TInhibitCase {
  const char* Name;
  TBus Bus;
  const char* Service;  // the stand-in's kind, for TBus::WithService
  const char* Means;
  const char* Records;  // the stand-in's, once the inhibitor is gone
};

const TInhibitCase InhibitCases[] = {
    {"screen_saver_service", TBus::WithService, "screensaver", "session-bus",
     "Inhibit quelt|showing the presentation screen -> 7\nUnInhibit 7\n"},
    {"portal_only", TBus::WithService, "portal", "portal",
     "Inhibit |8|showing the presentation screen -> /org/freedesktop/portal/desktop/request/quelt/t7\n"
     "Close /org/freedesktop/portal/desktop/request/quelt/t7\n"},
    {"bus_without_either", TBus::WithoutService, nullptr, "", ""},
    {"bus_that_never_answers", TBus::Silent, nullptr, "", ""},
    {"no_session_bus", TBus::None, nullptr, "", ""},
};

void PrintTo(const TInhibitCase& Case, std::ostream* Out) { *Out << Case.Name; }

class IdleInhibitor : public ::testing::TestWithParam<TInhibitCase> {};

TEST_P(IdleInhibitor, TakesWhatTheBusOffersAndLetsItGo) {
  const TInhibitCase& c = GetParam();
  std::optional<TSessionBus> bus;
  std::optional<TSilentDisplay> silent;
  std::string address;
  if (c.Bus == TBus::WithService || c.Bus == TBus::WithoutService) {
    bus.emplace();
    if (c.Service != nullptr) bus->StartInhibitService(c.Service);
    address = bus->Address();
  } else if (c.Bus == TBus::Silent) {
    // Takes the connection and never says a word: libdbus, left to itself, would wait as long as
    // the socket stays open.
    silent.emplace(true);
    const std::string name = silent->Name();
    address = "tcp:host=127.0.0.1,port=" + std::to_string(6000 + std::stoi(name.substr(name.find(':') + 1)));
  }
  // No bus: neither the variable nor a bus socket in the session folder.
  const TTempFolder session("session");
  const TScopedVariable busVariable("DBUS_SESSION_BUS_ADDRESS",
                                    address.empty() ? std::nullopt : std::optional<std::string>(address));
  const TScopedVariable runtimeVariable("XDG_RUNTIME_DIR", session.Path());

  const auto start = std::chrono::steady_clock::now();
  auto inhibitor = std::make_unique<TIdleInhibitor>();
  // The limit is 0.5 s; the margin is for a loaded machine, far below the 25 s libdbus waits by itself.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  EXPECT_EQ(inhibitor->Means(), c.Means);
  inhibitor.reset();
  if (bus) {
    EXPECT_EQ(bus->Records(), c.Records);
  }
}

INSTANTIATE_TEST_SUITE_P(Buses, IdleInhibitor, ::testing::ValuesIn(InhibitCases),
                         [](const ::testing::TestParamInfo<TInhibitCase>& Info) { return std::string(Info.param.Name); });

// The bus of systemd's user manager, found in the session folder when the variable is unset.
TEST(IdleInhibitorBusSocket, FoundInTheSessionFolder) {
  TSessionBus bus;
  bus.StartInhibitService("screensaver");
  const std::string socket = bus.Address().substr(std::string("unix:path=").size());
  const std::string folder = socket.substr(0, socket.rfind('/'));
  const TScopedVariable busVariable("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
  const TScopedVariable runtimeVariable("XDG_RUNTIME_DIR", folder);
  EXPECT_EQ(TIdleInhibitor().Means(), "session-bus");
}

}  // namespace
