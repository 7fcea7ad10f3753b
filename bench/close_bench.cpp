// The cost of closing the players: the scene a search walks through on a private X server, and the
// timed calls of the command service's ClosePlayers (the four look-ups and posts through the
// platform layer) that bench/player_bench.py sets against bench/close_reference.c.
//
//     bench_close scene framed|unframed F P
//                              builds the scene on DISPLAY: the four players (in window manager frames
//                              or not) under F frames and P plain windows; prints "ready" and holds it
//                              until stdin ends
//     bench_close calls N      times N calls, after a few untimed ones; prints one microsecond figure a line

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include "command_service.h"

namespace {

xcb_atom_t Atom(xcb_connection_t* C, const char* Name) {
  xcb_intern_atom_reply_t* reply =
      xcb_intern_atom_reply(C, xcb_intern_atom(C, 0, static_cast<std::uint16_t>(std::strlen(Name)), Name), nullptr);
  const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(reply);
  return atom;
}

void SetText(xcb_connection_t* C, xcb_window_t W, xcb_atom_t Property, xcb_atom_t Type, const std::string& Text) {
  xcb_change_property(C, XCB_PROP_MODE_REPLACE, W, Property, Type, 8, static_cast<std::uint32_t>(Text.size()),
                      Text.data());
}

class TScene {
public:
  // Managed: a window manager runs, so WM_STATE exists; without one, no client makes that atom.
  TScene(xcb_connection_t* C, bool Managed)
      : FC(C), FScreen(xcb_setup_roots_iterator(xcb_get_setup(C)).data),
        FWmState(Managed ? Atom(C, "WM_STATE") : xcb_atom_t{XCB_ATOM_NONE}),
        FProtocols(Atom(C, "WM_PROTOCOLS")), FDelete(Atom(C, "WM_DELETE_WINDOW")), FNetName(Atom(C, "_NET_WM_NAME")),
        FUtf8(Atom(C, "UTF8_STRING")) {}

  // A player's or an application's window, which lists WM_DELETE_WINDOW. Nobody acts on the
  // request, so every call finds the same windows. Managed: it carries WM_STATE, as a window
  // manager sets it on the clients it manages.
  xcb_window_t Client(xcb_window_t Parent, const std::string& Instance, const std::string& Class,
                      const std::string& Title, bool Managed) {
    const xcb_window_t client = Window(Parent, 120, 80);
    SetText(FC, client, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, Instance + '\0' + Class + '\0');
    SetText(FC, client, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, Title);
    SetText(FC, client, FNetName, FUtf8, Title);
    xcb_change_property(FC, XCB_PROP_MODE_REPLACE, client, FProtocols, XCB_ATOM_ATOM, 32, 1, &FDelete);
    const std::uint32_t normal[] = {1, XCB_WINDOW_NONE};
    if (Managed && FWmState != XCB_ATOM_NONE)
      xcb_change_property(FC, XCB_PROP_MODE_REPLACE, client, FWmState, FWmState, 32, 2, normal);
    return client;
  }

  // A window manager's frame: a decoration and the managed client.
  xcb_window_t Frame(const std::string& Instance, const std::string& Class, const std::string& Title) {
    const xcb_window_t frame = Window(FScreen->root, 120, 100);
    Window(frame, 120, 20);
    Client(frame, Instance, Class, Title, true);
    return frame;
  }

  // A player: framed where a window manager runs, a top-level client of its own where none does.
  xcb_window_t Player(const std::string& Instance, const std::string& Class, const std::string& Title, bool Framed) {
    return Framed ? Frame(Instance, Class, Title) : Client(FScreen->root, Instance, Class, Title, false);
  }

  // A top-level window of no window manager's: a tool tip, a splash.
  void Plain(const std::string& Class) {
    SetText(FC, Window(FScreen->root, 60, 30), XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, "plain" + std::string(1, '\0') +
                                                                                       Class + '\0');
  }

  void Lower(xcb_window_t W) {
    const std::uint32_t below = XCB_STACK_MODE_BELOW;
    xcb_configure_window(FC, W, XCB_CONFIG_WINDOW_STACK_MODE, &below);
  }

private:
  xcb_window_t Window(xcb_window_t Parent, std::uint16_t Width, std::uint16_t Height) {
    const xcb_window_t w = xcb_generate_id(FC);
    const auto x = static_cast<std::int16_t>(std::rand() % 1800);
    const auto y = static_cast<std::int16_t>(std::rand() % 1000);
    xcb_create_window(FC, XCB_COPY_FROM_PARENT, w, Parent, Parent == FScreen->root ? x : 0,
                      Parent == FScreen->root ? y : 0, Width, Height, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      FScreen->root_visual, 0, nullptr);
    xcb_map_window(FC, w);
    return w;
  }

  xcb_connection_t* const FC;
  xcb_screen_t* const FScreen;
  const xcb_atom_t FWmState, FProtocols, FDelete, FNetName, FUtf8;
};

int Scene(bool Framed, int Frames, int Plain) {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c) != 0) {
    std::fprintf(stderr, "no display\n");
    return 1;
  }
  TScene scene(c, Framed || Frames > 0);
  // The players first, then lowered under everything else, so that each search reads the whole stack.
  const std::vector<xcb_window_t> players = {scene.Player("clock", "screenClass", "clock", Framed),
                                             scene.Player("mpc", "MediaPlayerClassicW", "video", Framed),
                                             scene.Player("slides", "TfmTindal", "slides", Framed),
                                             scene.Player("viewer", "SomePlayer", "MainWindow_Quillmarch8602", Framed)};
  for (int i = 0; i < Frames; ++i)
    scene.Frame("app" + std::to_string(i), "OtherApp" + std::to_string(i), "Document " + std::to_string(i));
  for (int i = 0; i < Plain; ++i) scene.Plain("Popup" + std::to_string(i));
  for (xcb_window_t player : players) scene.Lower(player);
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  std::printf("ready\n");
  std::fflush(stdout);
  // The close requests come in as events; they are read and dropped until the driver is done.
  pollfd wait[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
  char byte;
  while (poll(wait, 2, -1) >= 0 && (wait[1].revents == 0 || read(STDIN_FILENO, &byte, 1) > 0)) {
    while (xcb_generic_event_t* event = xcb_poll_for_event(c)) std::free(event);
    if (xcb_connection_has_error(c) != 0) break;
  }
  xcb_disconnect(c);
  return 0;
}

int Calls(int Count) {
  const TCommandService service;
  for (int i = 0; i < 20; ++i) service.ClosePlayers();
  std::vector<double> micros;
  for (int i = 0; i < Count; ++i) {
    const auto start = std::chrono::steady_clock::now();
    service.ClosePlayers();
    micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  for (double figure : micros) std::printf("%.1f\n", figure);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "scene") == 0)
    return Scene(std::strcmp(argv[2], "framed") == 0, std::atoi(argv[3]), std::atoi(argv[4]));
  if (argc == 3 && std::strcmp(argv[1], "calls") == 0) return Calls(std::atoi(argv[2]));
  std::fprintf(stderr, "usage: %s scene framed|unframed FRAMES PLAIN | calls N\n", argv[0]);
  return 2;
}
