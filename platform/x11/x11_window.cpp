// The players' windows on the X display named by DISPLAY. A call uses the connection of the calling
// thread's TWindowSession, or opens its own for the one call where the thread has none. An X error
// on the way only makes that window count as not found.
//
// A window's class is its WM_CLASS instance or class name, its title its _NET_WM_NAME or WM_NAME;
// for a window manager's frame the client inside it counts. A close request is WM_DELETE_WINDOW
// when the window lists it in WM_PROTOCOLS, otherwise _NET_CLOSE_WINDOW to the window manager; it
// leaves with the session's next request that waits for an answer, at the latest as the session
// ends.

#include "top_level_windows.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <xcb/xcb.h>

#include "session_connection.h"
#include "x11_connection.h"

namespace {

// xcb allocates replies and errors with malloc; the caller frees them.
struct TFreeReply {
  void operator()(void* Reply) const { std::free(Reply); }
};
template <class T>
using TReply = std::unique_ptr<T, TFreeReply>;

// The reply to a request, or null when the request failed: an X error (a window that has gone), a
// lost connection or one past its deadline. The error itself is of no further use.
template <class T, class TCookie>
TReply<T> Reply(T* (*Read)(xcb_connection_t*, TCookie, xcb_generic_error_t**), xcb_connection_t* C, TCookie Cookie) {
  xcb_generic_error_t* error = nullptr;
  TReply<T> reply(Read(C, Cookie, &error));
  std::free(error);
  return reply;
}

// An atom by name: the one the connection has learned, or a request for it on its way that Get()
// reads. OnlyIfExists asks for an atom that no client may have made yet, and makes none.
class TAtomRequest {
public:
  TAtomRequest(TXConnection& X, const char* Name, bool OnlyIfExists)
      : FX(X), FName(Name), FAtom(X.KnownAtom(Name)), FPending(FAtom == XCB_ATOM_NONE) {
    if (FPending)
      FCookie = xcb_intern_atom(X.Get(), OnlyIfExists ? 1 : 0, static_cast<std::uint16_t>(std::strlen(Name)), Name);
  }
  TAtomRequest(const TAtomRequest&) = delete;
  TAtomRequest& operator=(const TAtomRequest&) = delete;
  ~TAtomRequest() {
    if (FPending) xcb_discard_reply(FX.Get(), FCookie.sequence);
  }

  // XCB_ATOM_NONE when the atom does not exist (and was not to be made) or the request failed.
  xcb_atom_t Get() {
    if (!std::exchange(FPending, false)) return FAtom;
    const auto reply = Reply(xcb_intern_atom_reply, FX.Get(), FCookie);
    FAtom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    if (FAtom != XCB_ATOM_NONE) FX.KeepAtom(FName, FAtom);
    return FAtom;
  }

private:
  TXConnection& FX;
  const char* const FName;
  xcb_atom_t FAtom;
  bool FPending;
  xcb_intern_atom_cookie_t FCookie{};
};

std::vector<xcb_window_t> ChildrenOf(xcb_connection_t* C, xcb_query_tree_cookie_t Cookie) {
  const auto reply = Reply(xcb_query_tree_reply, C, Cookie);
  if (!reply) return {};
  const xcb_window_t* children = xcb_query_tree_children(reply.get());
  return {children, children + xcb_query_tree_children_length(reply.get())};
}

// A window property asked for: the request leaves at once, its reply is read when the value is
// needed, or dropped unread when the object goes first. So the properties of many windows cost one
// round trip to the server.
class TPropertyRequest {
public:
  // Length in 32-bit units. No property (XCB_ATOM_NONE) asks nothing and has no value.
  TPropertyRequest(xcb_connection_t* C, xcb_window_t Window, xcb_atom_t Property, std::uint32_t Length)
      : FConnection(C), FPending(Property != XCB_ATOM_NONE) {
    if (FPending) FCookie = xcb_get_property(C, 0, Window, Property, XCB_GET_PROPERTY_TYPE_ANY, 0, Length);
  }
  TPropertyRequest(TPropertyRequest&& Other) noexcept
      : FConnection(Other.FConnection), FCookie(Other.FCookie), FPending(std::exchange(Other.FPending, false)) {}
  TPropertyRequest& operator=(TPropertyRequest&&) = delete;
  ~TPropertyRequest() {
    if (FPending) xcb_discard_reply(FConnection, FCookie.sequence);
  }

  // The property's reply; null when the window lacks the property or the request failed.
  TReply<xcb_get_property_reply_t> Read() {
    if (!std::exchange(FPending, false)) return nullptr;
    auto reply = Reply(xcb_get_property_reply, FConnection, FCookie);
    if (reply && reply->type == XCB_ATOM_NONE) reply.reset();
    return reply;
  }

  // The raw bytes of the value, whatever its type.
  std::optional<std::string> Bytes() {
    const auto reply = Read();
    if (!reply) return std::nullopt;
    return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                       static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
  }

private:
  xcb_connection_t* const FConnection;
  xcb_get_property_cookie_t FCookie{};
  bool FPending;
};

// The atoms of a close request.
constexpr const char* WmProtocols = "WM_PROTOCOLS";
constexpr const char* WmDeleteWindow = "WM_DELETE_WINDOW";
constexpr const char* NetCloseWindow = "_NET_CLOSE_WINDOW";

// 16 KiB of 32-bit units: far beyond any class or title that can match.
constexpr std::uint32_t TextLength = 4096;
// How far below a top-level window a window manager's frames may nest their client.
constexpr int FrameDepth = 4;

// For each top-level window, the window inside it that carries WM_STATE, searched depth first (the
// window itself, then each child's subtree in turn, at most FrameDepth levels down), or the window
// itself when its subtree holds no managed client. The tree is read a level at a time, all the
// windows of a level asked together.
std::vector<xcb_window_t> ManagedClients(xcb_connection_t* C, const std::vector<xcb_window_t>& TopLevel,
                                         xcb_atom_t WmState) {
  struct TNode {
    xcb_window_t Window;
    bool Managed = false;
    std::vector<std::size_t> Children;  // indexes into nodes, in the server's order
  };
  std::vector<TNode> nodes;
  for (xcb_window_t window : TopLevel) nodes.push_back({window, false, {}});
  std::size_t levelStart = 0;
  for (int depth = 0; levelStart < nodes.size(); ++depth) {
    const std::size_t levelEnd = nodes.size();
    std::vector<TPropertyRequest> states;
    std::vector<xcb_query_tree_cookie_t> trees;
    // Only whether the property exists matters: no byte of it is read.
    for (std::size_t i = levelStart; i < levelEnd; ++i) states.emplace_back(C, nodes[i].Window, WmState, 0);
    if (depth < FrameDepth)
      for (std::size_t i = levelStart; i < levelEnd; ++i) trees.push_back(xcb_query_tree(C, nodes[i].Window));
    for (std::size_t i = levelStart; i < levelEnd; ++i) nodes[i].Managed = states[i - levelStart].Read() != nullptr;
    for (std::size_t i = levelStart; i < trees.size() + levelStart; ++i) {
      const std::vector<xcb_window_t> children = ChildrenOf(C, trees[i - levelStart]);
      // A managed client is found before anything below it, so its subtree is not read.
      if (nodes[i].Managed) continue;
      for (xcb_window_t child : children) {
        nodes[i].Children.push_back(nodes.size());
        nodes.push_back({child, false, {}});
      }
    }
    levelStart = levelEnd;
  }
  std::vector<xcb_window_t> clients;
  for (std::size_t top = 0; top < TopLevel.size(); ++top) {
    std::vector<std::size_t> pending{top};
    xcb_window_t client = TopLevel[top];
    while (!pending.empty()) {
      const TNode& node = nodes[pending.back()];
      pending.pop_back();
      if (node.Managed) {
        client = node.Window;
        break;
      }
      pending.insert(pending.end(), node.Children.rbegin(), node.Children.rend());
    }
    clients.push_back(client);
  }
  return clients;
}

bool ClassMatches(TPropertyRequest& Class, const char* ClassName) {
  const std::optional<std::string> hint = Class.Bytes();
  if (!hint) return false;
  // WM_CLASS holds the instance name and the class name, each ended by a NUL.
  const std::size_t split = hint->find('\0');
  const std::string instance = hint->substr(0, split);
  std::string klass = split == std::string::npos ? std::string() : hint->substr(split + 1);
  if (!klass.empty() && klass.back() == '\0') klass.pop_back();
  return instance == ClassName || klass == ClassName;
}

bool TitleMatches(TPropertyRequest& NetName, TPropertyRequest& Name, const char* Title) {
  const std::optional<std::string> netName = NetName.Bytes();
  if (netName && *netName == Title) return true;
  const std::optional<std::string> name = Name.Bytes();
  return name && *name == Title;
}

// Runs Call on the calling thread's session, or on a session of its own for this one call.
template <class TCall>
auto OnSession(TCall Call) {
  if (TXConnection* connection = SessionConnection()) return Call(*connection);
  const TWindowSession own;
  return Call(*SessionConnection());
}

}  // namespace

TWindowId FindTopLevelWindow(const char* ClassName, const char* Title) {
  return OnSession([&](TXConnection& X) -> TWindowId {
    if (!X.Ready()) return 0;
    xcb_connection_t* c = X.Get();
    const xcb_query_tree_cookie_t tree = xcb_query_tree(c, X.Root());
    // Only a running window manager makes WM_STATE; without one every top-level window is a client.
    TAtomRequest wmStateAsked(X, "WM_STATE", true);
    TAtomRequest netNameAsked(X, "_NET_WM_NAME", true);
    // The atoms of a close request are learned in the same round trip where a client has made them,
    // so that a close request after the search waits for no atom of its own.
    TAtomRequest closeAtoms[] = {{X, WmProtocols, true}, {X, WmDeleteWindow, true}, {X, NetCloseWindow, true}};
    std::vector<xcb_window_t> windows = ChildrenOf(c, tree);
    const xcb_atom_t wmState = wmStateAsked.Get();
    const xcb_atom_t netName = netNameAsked.Get();
    for (TAtomRequest& atom : closeAtoms) atom.Get();
    // The server lists bottom-most first; the search runs from the top, as the stacking order is read.
    std::reverse(windows.begin(), windows.end());
    if (wmState != XCB_ATOM_NONE) windows = ManagedClients(c, windows, wmState);

    struct TAsked {
      TPropertyRequest Class, NetName, Name;
    };
    std::vector<TAsked> asked;
    asked.reserve(windows.size());
    // Only what the search names is asked for; no property is asked for as XCB_ATOM_NONE.
    const xcb_atom_t classAtom = ClassName != nullptr ? xcb_atom_t{XCB_ATOM_WM_CLASS} : xcb_atom_t{XCB_ATOM_NONE};
    const xcb_atom_t netNameAtom = Title != nullptr ? netName : xcb_atom_t{XCB_ATOM_NONE};
    const xcb_atom_t nameAtom = Title != nullptr ? xcb_atom_t{XCB_ATOM_WM_NAME} : xcb_atom_t{XCB_ATOM_NONE};
    for (xcb_window_t window : windows)
      asked.push_back({{c, window, classAtom, TextLength}, {c, window, netNameAtom, TextLength},
                       {c, window, nameAtom, TextLength}});
    for (std::size_t i = 0; i < windows.size(); ++i) {
      if (ClassName != nullptr && !ClassMatches(asked[i].Class, ClassName)) continue;
      if (Title != nullptr && !TitleMatches(asked[i].NetName, asked[i].Name, Title)) continue;
      // The requests still out for the windows below are dropped with asked.
      return windows[i];
    }
    return 0;
  });
}

bool AskWindowToClose(TWindowId Window) {
  if (Window == 0) return false;
  return OnSession([&](TXConnection& X) {
    if (!X.Ready()) return false;
    xcb_connection_t* c = X.Get();
    const xcb_window_t window = static_cast<xcb_window_t>(Window);
    TAtomRequest protocolsAsked(X, WmProtocols, false);
    TAtomRequest deleteAsked(X, WmDeleteWindow, false);
    TAtomRequest closeAsked(X, NetCloseWindow, false);
    const xcb_atom_t protocols = protocolsAsked.Get();
    const xcb_atom_t deleteWindow = deleteAsked.Get();
    const xcb_atom_t closeWindow = closeAsked.Get();
    if (protocols == XCB_ATOM_NONE || deleteWindow == XCB_ATOM_NONE || closeWindow == XCB_ATOM_NONE) return false;

    // WM_PROTOCOLS counts only as a list of atoms, as window managers read it.
    bool listed = false;
    if (const auto list = TPropertyRequest(c, window, protocols, TextLength).Read();
        list && list->type == XCB_ATOM_ATOM && list->format == 32) {
      const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(list.get()));
      listed = std::find(atoms, atoms + list->value_len, deleteWindow) != atoms + list->value_len;
    }
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    if (listed) {
      event.type = protocols;
      event.data.data32[0] = deleteWindow;
      event.data.data32[1] = XCB_CURRENT_TIME;
      xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    } else {
      // The window manager closes a client that speaks no close protocol its own way.
      event.type = closeWindow;
      event.data.data32[0] = XCB_CURRENT_TIME;
      event.data.data32[1] = 2;  // the request comes from a tool acting for the user
      xcb_send_event(c, 0, X.Root(), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                     reinterpret_cast<const char*>(&event));
    }
    // Not waited for: a window gone by now only earns an error that nobody reads. The request leaves
    // with the session's next round trip, at the latest as the session ends.
    return xcb_connection_has_error(c) == 0;
  });
}
