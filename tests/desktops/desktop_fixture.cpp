#include "desktop_fixture.h"

#include "quelt_process.h"
#include "x_client.h"
#include "x_program.h"

using namespace std::chrono_literals;

std::unique_ptr<TChildProcess> DesktopTest::OpenXWayland(const std::string& ClassName, const std::string& Title) {
  auto xterm = std::make_unique<TChildProcess>(XtermCommand(ClassName, Title), Compositor->ClientEnvironment(), User);
  const TXClient x(Compositor->XDisplay());
  EXPECT_TRUE(WaitUntil([&] { return !x.FindByTitle(Title).empty() || !xterm->Running(); }, 10s) && xterm->Running())
      << "no window from xterm -class " << ClassName;
  return xterm;
}

void DesktopTest::WaitForWindowOf(TChildProcess& Program) {
  // Only sway can tell; the tests on the others do not depend on it.
  if (!Compositor->CanTellWindows()) return;
  EXPECT_TRUE(WaitUntil([&] { return Compositor->ShowsWindowOf(Program.Pid()) || !Program.Running(); }, 10s) &&
              Program.Running())
      << "no window from " << Program.Pid() << "; " << Compositor->Log();
}
