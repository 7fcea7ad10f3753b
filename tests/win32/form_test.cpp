#include "form_window.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "application.h"
#include "fmindex_layout.h"
#include "menu_handle.h"
#include "stretched_image.h"

namespace {

using namespace std::chrono_literals;

class TRecordingForm : public TForm {
public:
  TRecordingForm() : TForm(fmIndexLayout) {}
  std::vector<char> Keys;

protected:
  void KeyPress(char& Key) override { Keys.push_back(Key); }
};

// The application object of one test, as the program entry makes it. Under CTest each run has an
// X server of its own (tests/wine/wine-run); without a display no window can be made.
class TWindowTest : public testing::Test {
protected:
  void SetUp() override {
    Application = &FApplication;
    try {
      FApplication.Initialize();
    } catch (const EDisplayError& e) {
      FAIL() << e.what() << " (the window tests need a display)";
    }
  }
  void TearDown() override {
    FApplication.DestroyForms();
    Application = nullptr;
  }

  TRecordingForm& MakeForm() { return *FApplication.CreateForm<TRecordingForm>(); }

  TApplication FApplication;
};

RECT MonitorArea(HWND Window) {
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(Window, MONITOR_DEFAULTTOPRIMARY), &monitor);
  return monitor.rcMonitor;
}

bool SameRect(const RECT& A, const RECT& B) {
  return A.left == B.left && A.top == B.top && A.right == B.right && A.bottom == B.bottom;
}

// Handles what is queued, without waiting for more.
void Pump() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

TEST_F(TWindowTest, IsACaptionlessPopupOfTheLayoutsClassAndCaptionWithTheIcon) {
  HWND window = MakeForm().State().Handle();
  wchar_t text[32] = L"";
  GetClassNameW(window, text, 32);
  EXPECT_STREQ(text, L"TfmIndex");
  GetWindowTextW(window, text, 32);
  EXPECT_STREQ(text, L"fmIndex");
  EXPECT_EQ(FindWindowA("TfmIndex", "fmIndex"), window);
  EXPECT_EQ(FindWindowA("TfmIndex", nullptr), window);
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
  EXPECT_NE(style & WS_POPUP, 0u);
  EXPECT_EQ(style & (WS_CAPTION | WS_THICKFRAME), 0u);
  EXPECT_EQ(GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
  EXPECT_NE(GetClassLongPtrW(window, GCLP_HICON), 0);
  EXPECT_NE(GetClassLongPtrW(window, GCLP_HICONSM), 0);
  EXPECT_FALSE(IsWindowVisible(window));  // until the loop runs
}

TEST_F(TWindowTest, ShownItCoversItsMonitorNotTheLayoutsBounds) {
  TForm& form = MakeForm();
  form.State().Show(SW_SHOW);
  RECT area{};
  GetWindowRect(form.State().Handle(), &area);
  EXPECT_TRUE(SameRect(area, MonitorArea(form.State().Handle())));
  RECT client{};
  GetClientRect(form.State().Handle(), &client);
  EXPECT_EQ(client.right, area.right - area.left);
  EXPECT_EQ(client.bottom, area.bottom - area.top);
}

struct TStretch {
  const char* Name;
  int Width, Height;
};

void PrintTo(const TStretch& Size, std::ostream* Out) { *Out << Size.Width << "x" << Size.Height; }

class TStretchTest : public TWindowTest, public testing::WithParamInterface<TStretch> {};

// The mean colour of a window's pixels in [Left, Right) x [Top, Bottom).
std::array<double, 3> WindowMean(HWND Window, int Left, int Top, int Right, int Bottom) {
  HDC dc = GetDC(Window);
  std::array<double, 3> sum{};
  for (int y = Top; y < Bottom; ++y)
    for (int x = Left; x < Right; ++x) {
      const COLORREF pixel = GetPixel(dc, x, y);
      sum[0] += GetRValue(pixel);
      sum[1] += GetGValue(pixel);
      sum[2] += GetBValue(pixel);
    }
  ReleaseDC(Window, dc);
  for (double& channel : sum) channel /= (Right - Left) * (Bottom - Top);
  return sum;
}

std::array<double, 3> PictureMean(const TDecodedPicture& Picture, int Left, int Top, int Right, int Bottom) {
  std::array<double, 3> sum{};
  for (int y = Top; y < Bottom; ++y)
    for (int x = Left; x < Right; ++x) {
      const std::uint32_t pixel = Picture.Pixels[static_cast<std::size_t>(y) * Picture.Width + x];
      sum[0] += (pixel >> 16) & 0xFF;
      sum[1] += (pixel >> 8) & 0xFF;
      sum[2] += pixel & 0xFF;
    }
  for (double& channel : sum) channel /= (Right - Left) * (Bottom - Top);
  return sum;
}

TEST_P(TStretchTest, ThePictureIsStretchedOverTheWholeClientAreaItsAspectNotKept) {
  const TStretch& size = GetParam();
  TForm& form = MakeForm();
  form.State().Show(SW_SHOW);
  SetWindowPos(form.State().Handle(), nullptr, 0, 0, size.Width, size.Height, SWP_NOZORDER);
  UpdateWindow(form.State().Handle());
  const TDecodedPicture& picture = form.Image()->State().Picture();
  ASSERT_EQ(picture.Width, 1920);
  // Blocks of the picture, among them its corners, and the part of the window each is stretched onto.
  for (const POINT block : {POINT{0, 0}, POINT{1888, 0}, POINT{0, 1048}, POINT{1888, 1048}, POINT{944, 524},
                            POINT{400, 800}, POINT{1500, 200}}) {
    SCOPED_TRACE(testing::Message() << "block at " << block.x << "," << block.y);
    const int left = static_cast<int>(block.x) * size.Width / 1920;
    const int top = static_cast<int>(block.y) * size.Height / 1080;
    const int right = (static_cast<int>(block.x) + 32) * size.Width / 1920;
    const int bottom = (static_cast<int>(block.y) + 32) * size.Height / 1080;
    const std::array<double, 3> shown = WindowMean(form.State().Handle(), left + 1, top + 1, right - 1, bottom - 1);
    const std::array<double, 3> expected = PictureMean(picture, static_cast<int>(block.x), static_cast<int>(block.y),
                                                       static_cast<int>(block.x) + 32, static_cast<int>(block.y) + 32);
    for (int channel = 0; channel < 3; ++channel) EXPECT_NEAR(shown[channel], expected[channel], 6.0);
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, TStretchTest,
                         testing::Values(TStretch{"PicturesOwnSize", 1920, 1080}, TStretch{"Half", 960, 540},
                                         TStretch{"TallerThanWide", 640, 720}),
                         [](const testing::TestParamInfo<TStretch>& Info) { return std::string(Info.param.Name); });

TEST_F(TWindowTest, TypedCharactersReachKeyPressEscAs27) {
  TRecordingForm& form = MakeForm();
  SendMessageW(form.State().Handle(), WM_CHAR, 27, 0);
  SendMessageW(form.State().Handle(), WM_CHAR, 'a', 0);
  EXPECT_EQ(form.Keys, (std::vector<char>{27, 'a'}));
}

TEST_F(TWindowTest, WmCloseEndsTheMessageLoopAndLeavesTheWindowToTheEnd) {
  TForm& form = MakeForm();
  HWND window = form.State().Handle();
  PostMessageW(window, WM_CLOSE, 0, 0);
  FApplication.Run();  // returns: the close asked the application to terminate
  EXPECT_TRUE(IsWindow(window));
  EXPECT_TRUE(IsWindowVisible(window));  // the close neither hid nor destroyed it
  FApplication.DestroyForms();
  EXPECT_FALSE(IsWindow(window));
}

TEST_F(TWindowTest, TheEndOfTheLogonIsAllowed) {
  EXPECT_EQ(SendMessageW(MakeForm().State().Handle(), WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE);
}

TEST_F(TWindowTest, AChosenMenuRowComesBackToTheWindowAndFiresItsHandler) {
  TForm& form = MakeForm();
  TMenuItem* exit = form.MenuItem("nuiExit");
  ASSERT_NE(exit, nullptr);
  int clicks = 0;
  exit->OnClick = [&](TObject*) { ++clicks; };
  PostMessageW(form.State().Handle(), WM_COMMAND, MAKEWPARAM(exit->State().Command, 0), 0);
  Pump();
  EXPECT_EQ(clicks, 1);
}

TEST_F(TWindowTest, MinimizedAndRestoredItCoversItsMonitorAgain) {
  TForm& form = MakeForm();
  form.State().Show(SW_SHOW);
  FApplication.Minimize();
  EXPECT_TRUE(IsIconic(form.State().Handle()));
  ShowWindow(form.State().Handle(), SW_RESTORE);
  EXPECT_FALSE(IsIconic(form.State().Handle()));
  RECT area{};
  GetWindowRect(form.State().Handle(), &area);
  EXPECT_TRUE(SameRect(area, MonitorArea(form.State().Handle())));
}

// The error box is modal: a thread of the test finds it, keeps what it says and presses OK.
TEST_F(TWindowTest, AnExceptionEscapingAHandlerShowsTheErrorBoxAndTheProgramGoesOn) {
  MakeForm().State().Show(SW_SHOW);
  std::wstring shown;
  std::atomic<bool> answered = false;
  std::thread closer([&] {
    const auto limit = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < limit) {
      if (HWND box = FindWindowW(L"#32770", L"quelt")) {
        wchar_t text[128] = L"";
        GetDlgItemTextW(box, 0xFFFF, text, 128);  // the message's static control
        shown = text;
        PostMessageW(box, WM_COMMAND, IDOK, 0);
        answered = true;
        return;
      }
      std::this_thread::sleep_for(10ms);
    }
  });
  bool after = false;
  FApplication.Guarded([] { throw std::runtime_error("tables are gone"); });
  FApplication.Guarded([&] { after = true; });
  closer.join();
  EXPECT_TRUE(answered);
  EXPECT_EQ(shown, L"tables are gone");
  EXPECT_TRUE(after);
}

}  // namespace
