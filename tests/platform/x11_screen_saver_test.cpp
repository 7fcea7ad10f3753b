// The X server's blanking held off and put back, against a stand-in server: none of the X servers the
// tests can start has DPMS, so the stand-in plays one that has it, and records what it was asked.
#include "x11_screen_saver.h"

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dpms_display.h"
#include "scoped_variable.h"

namespace {

// The records without xcb's own round trips (a GetInputFocus after each checked request and before
// the close), whose number is xcb's affair.
std::string WithoutRoundTrips(const std::string& Records) {
  std::istringstream lines(Records);
  std::string kept;
  for (std::string line; std::getline(lines, line);) {
    if (line != "GetInputFocus") kept += line + "\n";
  }
  return kept;
}

// The start on a server with both extensions, up to DPMS's answers: the saver suspended and reset,
// DPMS's version asked.
const std::string SaverHeldThenDpmsAsked =
    "QueryExtension MIT-SCREEN-SAVER -> present\n"
    "QueryExtension DPMS -> present\n"
    "ScreenSaverQueryVersion 1.1\n"
    "ScreenSaverSuspend 1\n"
    "ForceScreenSaver Reset\n"
    "DPMSGetVersion 1.1\n";
// DPMS found on and turned off: the monitor woken first, then DPMS disabled.
const std::string DpmsTurnedOff =
    "DPMSForceLevel On -> On enabled\n"
    "DPMSDisable -> On disabled\n";

struct TServerCase {
  const char* Name;
  TDpmsDisplay::TOffer Offer;
  std::vector<std::string> Means;
  std::string AtStart;    // the requests of the making
  bool EnabledWhileHeld;  // DPMS while the saver object exists
  const char* AtEnd;      // the requests of the end; DPMS is then as it was found
};

const TServerCase ServerCases[] = {
    {"dpms_enabled",
     {.ScreenSaver = true, .Dpms = true, .Capable = true, .Enabled = true, .PowerLevel = 0, .Refused = ""},
     {"x11-screensaver", "dpms"},
     SaverHeldThenDpmsAsked +
     "DPMSCapable -> capable\n"
     "DPMSInfo -> On enabled\n" + DpmsTurnedOff,
     false,
     "DPMSEnable -> On enabled\n"
     "ScreenSaverSuspend 0\n"},
    // Woken before DPMS goes off, which would leave it asleep.
    {"dpms_enabled_monitor_asleep",
     {.ScreenSaver = true, .Dpms = true, .Capable = true, .Enabled = true, .PowerLevel = 3, .Refused = ""},
     {"x11-screensaver", "dpms"},
     SaverHeldThenDpmsAsked +
     "DPMSCapable -> capable\n"
     "DPMSInfo -> Off enabled\n" + DpmsTurnedOff,
     false,
     "DPMSEnable -> On enabled\n"
     "ScreenSaverSuspend 0\n"},
    {"dpms_already_disabled",
     {.ScreenSaver = true, .Dpms = true, .Capable = true, .Enabled = false, .PowerLevel = 0, .Refused = ""},
     {"x11-screensaver", "dpms"},
     SaverHeldThenDpmsAsked +
     "DPMSCapable -> capable\n"
     "DPMSInfo -> On disabled\n",
     false,
     "ScreenSaverSuspend 0\n"},
    {"dpms_not_capable",
     {.ScreenSaver = true, .Dpms = true, .Capable = false, .Enabled = false, .PowerLevel = 0, .Refused = ""},
     {"x11-screensaver"},
     SaverHeldThenDpmsAsked +
     "DPMSCapable -> not capable\n"
     "DPMSInfo -> On disabled\n",
     false,
     "ScreenSaverSuspend 0\n"},
    {"dpms_disable_refused",
     {.ScreenSaver = true, .Dpms = true, .Capable = true, .Enabled = true, .PowerLevel = 0, .Refused = "DPMSDisable"},
     {"x11-screensaver"},
     SaverHeldThenDpmsAsked +
     "DPMSCapable -> capable\n"
     "DPMSInfo -> On enabled\n"
     "DPMSForceLevel On -> On enabled\n"
     "DPMSDisable -> BadAccess\n",
     true,
     "ScreenSaverSuspend 0\n"},
    {"dpms_force_level_refused",
     {.ScreenSaver = true, .Dpms = true, .Capable = true, .Enabled = true, .PowerLevel = 0, .Refused = "DPMSForceLevel"},
     {"x11-screensaver"},
     SaverHeldThenDpmsAsked +
     "DPMSCapable -> capable\n"
     "DPMSInfo -> On enabled\n"
     "DPMSForceLevel On -> BadAccess\n",
     true,
     "ScreenSaverSuspend 0\n"},
    // The connection is kept for DPMS alone, and the end puts it back: it asks nothing of the
    // extension the server lacks, which xcb would answer by closing the connection, unsent requests
    // and all.
    {"dpms_without_the_saver_extension",
     {.ScreenSaver = false, .Dpms = true, .Capable = true, .Enabled = true, .PowerLevel = 0, .Refused = ""},
     {"dpms"},
     "QueryExtension MIT-SCREEN-SAVER -> absent\n"
     "QueryExtension DPMS -> present\n"
     "DPMSGetVersion 1.1\n"
     "DPMSCapable -> capable\n"
     "DPMSInfo -> On enabled\n" + DpmsTurnedOff,
     false,
     "DPMSEnable -> On enabled\n"},
    {"saver_suspend_refused",
     {.ScreenSaver = true, .Dpms = true, .Capable = true, .Enabled = true, .PowerLevel = 0, .Refused = "ScreenSaverSuspend"},
     {"dpms"},
     "QueryExtension MIT-SCREEN-SAVER -> present\n"
     "QueryExtension DPMS -> present\n"
     "ScreenSaverQueryVersion 1.1\n"
     "ScreenSaverSuspend 1 -> BadAccess\n"
     "DPMSGetVersion 1.1\n"
     "DPMSCapable -> capable\n"
     "DPMSInfo -> On enabled\n" + DpmsTurnedOff,
     false,
     "DPMSEnable -> On enabled\n"},
    {"saver_without_dpms",
     {.ScreenSaver = true, .Dpms = false, .Capable = true, .Enabled = true, .PowerLevel = 0, .Refused = ""},
     {"x11-screensaver"},
     "QueryExtension MIT-SCREEN-SAVER -> present\n"
     "QueryExtension DPMS -> absent\n"
     "ScreenSaverQueryVersion 1.1\n"
     "ScreenSaverSuspend 1\n"
     "ForceScreenSaver Reset\n",
     true,
     "ScreenSaverSuspend 0\n"},
    {"neither_extension",
     {.ScreenSaver = false, .Dpms = false, .Capable = true, .Enabled = true, .PowerLevel = 0, .Refused = ""},
     {},
     "QueryExtension MIT-SCREEN-SAVER -> absent\n"
     "QueryExtension DPMS -> absent\n",
     true,
     ""},
};

TEST(X11ScreenSaver, HoldsOffWhatTheServerOffersAndPutsBackWhatItTurnedOff) {
  for (const TServerCase& c : ServerCases) {
    SCOPED_TRACE(c.Name);
    const TDpmsDisplay server(c.Offer);
    const TScopedVariable display("DISPLAY", server.Name());
    auto saver = std::make_unique<TXScreenSaver>();
    EXPECT_EQ(saver->Means(), c.Means);
    const std::string atStart = WithoutRoundTrips(server.Records());
    EXPECT_EQ(atStart, c.AtStart);
    EXPECT_EQ(server.DpmsEnabled(), c.EnabledWhileHeld);
    saver.reset();
    const std::string all = WithoutRoundTrips(server.Records());
    ASSERT_EQ(all.substr(0, atStart.size()), atStart);
    EXPECT_EQ(all.substr(atStart.size()), c.AtEnd);
    EXPECT_EQ(server.DpmsEnabled(), c.Offer.Enabled);
  }
}

}  // namespace
