// The probe of the start-up benchmark: starts a program and times, from outside, how long it takes
// until the screen shows the picture, then reads the program's peak resident memory.
//
//   bench_first_frame PICTURE.jpg PROGRAM [ARGUMENT...]
//
// The X server named by DISPLAY must have a screen of the picture's size and a black root window, and
// nothing else may be mapped. The probe decodes the picture itself and picks sample points where it is
// far from black. It watches the root window with the Damage extension: every change of the screen's
// contents, also inside other clients' windows, wakes it, and it then reads the sample points back
// from the screen. The first frame is the first moment when every sample point shows the picture's
// colour. Then it lets the program settle, reads VmHWM, ends the program with SIGTERM and waits until
// the picture is gone again, so that the next run starts from a black screen.
//
// Prints one line: "first_frame_ms F peak_rss_kb R". Exits 1 when the picture never showed.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "jpeg_file.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int Tolerance = 24;              // per channel: decoders and scalers round differently
constexpr auto Deadline = std::chrono::seconds(20);
constexpr auto Settle = std::chrono::milliseconds(500);
constexpr int PollMs = 5;                  // a fallback, should a change come without a damage event

struct TSample {
  int X, Y;
  int Red, Green, Blue;
};

// Points on a grid, inset from the edges, whose colour in the picture is far from black, averaged
// over a 5x5 block around the point so that a smoothing scaler still lands within the tolerance.
std::vector<TSample> PickSamples(const std::vector<unsigned char>& Rgb, int Width, int Height) {
  std::vector<TSample> samples;
  for (int row = 1; row <= 7; ++row) {
    for (int column = 1; column <= 9; ++column) {
      const int x = Width * column / 10, y = Height * row / 8;
      int sum[3] = {0, 0, 0}, low[3] = {255, 255, 255}, high[3] = {0, 0, 0};
      for (int dy = -2; dy <= 2; ++dy) {
        for (int dx = -2; dx <= 2; ++dx) {
          const unsigned char* pixel = &Rgb[(std::size_t(y + dy) * Width + (x + dx)) * 3];
          for (int c = 0; c < 3; ++c) {
            sum[c] += pixel[c];
            low[c] = std::min(low[c], int(pixel[c]));
            high[c] = std::max(high[c], int(pixel[c]));
          }
        }
      }
      const bool flat = high[0] - low[0] < 12 && high[1] - low[1] < 12 && high[2] - low[2] < 12;
      const TSample sample {x, y, sum[0] / 25, sum[1] / 25, sum[2] / 25};
      if (flat && sample.Red + sample.Green + sample.Blue > 3 * 3 * Tolerance) samples.push_back(sample);
    }
  }
  return samples;
}

int Channel(unsigned long Pixel, unsigned long Mask) {
  if (Mask == 0) return 0;
  int shift = 0;
  while (!((Mask >> shift) & 1)) ++shift;
  const unsigned long value = (Pixel & Mask) >> shift, top = Mask >> shift;
  return static_cast<int>(value * 255 / top);
}

bool Shows(Display* X, Window Root, const TSample& Sample) {
  XImage* image = XGetImage(X, Root, Sample.X, Sample.Y, 1, 1, AllPlanes, ZPixmap);
  if (!image) return false;
  const unsigned long pixel = XGetPixel(image, 0, 0);
  const bool same = std::abs(Channel(pixel, image->red_mask) - Sample.Red) <= Tolerance &&
                    std::abs(Channel(pixel, image->green_mask) - Sample.Green) <= Tolerance &&
                    std::abs(Channel(pixel, image->blue_mask) - Sample.Blue) <= Tolerance;
  XDestroyImage(image);
  return same;
}

// Whether the screen shows the picture; the reading stops at the first point that does not.
bool ShowsPicture(Display* X, Window Root, const std::vector<TSample>& Samples) {
  for (const TSample& sample : Samples)
    if (!Shows(X, Root, sample)) return false;
  return true;
}

bool ShowsNothing(Display* X, Window Root, const std::vector<TSample>& Samples) {
  for (const TSample& sample : Samples)
    if (Shows(X, Root, sample)) return false;
  return true;
}

long PeakRssKb(pid_t Pid) {
  std::ifstream status("/proc/" + std::to_string(Pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

void End(pid_t Pid) {
  kill(Pid, SIGTERM);
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  int status = 0;
  while (waitpid(Pid, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      kill(Pid, SIGKILL);
      waitpid(Pid, &status, 0);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s PICTURE.jpg PROGRAM [ARGUMENT...]\n", argv[0]);
    return 2;
  }
  int width = 0, height = 0;
  const std::vector<unsigned char> rgb = DecodeJpegFile(argv[1], JCS_RGB, 3, width, height);
  const std::vector<TSample> samples = PickSamples(rgb, width, height);
  Display* x = XOpenDisplay(nullptr);
  if (!x) {
    std::fprintf(stderr, "bench_first_frame: no display\n");
    return 2;
  }
  const Window root = DefaultRootWindow(x);
  int damageEvent = 0, damageError = 0;
  if (!XDamageQueryExtension(x, &damageEvent, &damageError)) {
    std::fprintf(stderr, "bench_first_frame: the X server has no Damage extension\n");
    return 2;
  }
  if (DisplayWidth(x, 0) != width || DisplayHeight(x, 0) != height || samples.size() < 8) {
    std::fprintf(stderr, "bench_first_frame: the screen is not %dx%d, or the picture has too few clear points\n",
                 width, height);
    return 2;
  }
  if (!ShowsNothing(x, root, samples)) {
    std::fprintf(stderr, "bench_first_frame: the screen is not black before the start\n");
    return 2;
  }
  const Damage damage = XDamageCreate(x, root, XDamageReportNonEmpty);
  XSync(x, False);

  pid_t child = 0;
  const auto start = Clock::now();
  if (posix_spawn(&child, argv[2], nullptr, nullptr, argv + 2, environ) != 0) {
    std::perror(argv[2]);
    return 2;
  }
  bool shown = false;
  auto shownAt = start;
  while (!shown && Clock::now() - start < Deadline) {
    pollfd watch {ConnectionNumber(x), POLLIN, 0};
    if (XPending(x) == 0) poll(&watch, 1, PollMs);
    while (XPending(x) > 0) {
      XEvent event;
      XNextEvent(x, &event);
    }
    // The change was seen now; the reading of the points after it is the probe's own time.
    const auto seen = Clock::now();
    // Take the damage away before reading, so that a paint that lands after the read wakes us again.
    XDamageSubtract(x, damage, None, None);
    shown = ShowsPicture(x, root, samples);
    shownAt = seen;
    int status = 0;
    if (!shown && waitpid(child, &status, WNOHANG) == child) {
      std::fprintf(stderr, "bench_first_frame: %s ended before it showed the picture\n", argv[2]);
      return 1;
    }
  }
  if (!shown) {
    End(child);
    std::fprintf(stderr, "bench_first_frame: %s did not show the picture within %lld s\n", argv[2],
                 static_cast<long long>(Deadline.count()));
    return 1;
  }
  std::this_thread::sleep_for(Settle);
  const long peak = PeakRssKb(child);
  End(child);
  const auto clearDeadline = Clock::now() + std::chrono::seconds(5);
  while (!ShowsNothing(x, root, samples) && Clock::now() < clearDeadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  XDamageDestroy(x, damage);
  XCloseDisplay(x);
  std::printf("first_frame_ms %.2f peak_rss_kb %ld\n",
              std::chrono::duration<double, std::milli>(shownAt - start).count(), peak);
}
