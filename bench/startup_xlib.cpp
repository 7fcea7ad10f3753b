// The bare Xlib peer of the start-up benchmark: a window over the whole screen that shows the picture,
// done the plain way on one thread: open the display, decode the JPEG with libjpeg, map the window and
// put the picture on the first expose. Runs until it is killed.
//
//   bench_startup_xlib PICTURE.jpg

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "jpeg_file.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s PICTURE.jpg\n", argv[0]);
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "bench_startup_xlib: no display\n");
    return 1;
  }
  int width = 0, height = 0;
  // 32-bit pixels in the layout of a 24-bit TrueColor X visual: blue, green, red, pad.
  std::vector<unsigned char> pixels = DecodeJpegFile(argv[1], JCS_EXT_BGRX, 4, width, height);
  const int screen = DefaultScreen(display);
  const Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, DisplayWidth(display, screen),
                                            DisplayHeight(display, screen), 0, 0, BlackPixel(display, screen));
  XSelectInput(display, window, ExposureMask);
  XMapWindow(display, window);
  XImage* image = XCreateImage(display, DefaultVisual(display, screen), 24, ZPixmap, 0,
                               reinterpret_cast<char*>(pixels.data()), unsigned(width), unsigned(height), 32, 0);
  const GC gc = DefaultGC(display, screen);
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == Expose && event.xexpose.count == 0) {
      XPutImage(display, window, gc, image, 0, 0, 0, 0, unsigned(width), unsigned(height));
      XFlush(display);
    }
  }
}
