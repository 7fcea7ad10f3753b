#include "top_level_windows.h"
#include "wayland_toplevels.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string_view>

#include <wayland-client-protocol.h>

#include "wayland_connection.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

namespace {

// The newest version whose events the listeners below know.
constexpr std::uint32_t ManagerVersion = 3;

// One window as the compositor describes it. Title and app id change together, at the done event.
struct TToplevel {
  zwlr_foreign_toplevel_handle_v1* Handle = nullptr;
  std::string Title;
  std::string AppId;
  std::string PendingTitle;
  std::string PendingAppId;
  bool Described = false;  // a done event has come
  bool Closed = false;     // the window is gone; the handle takes no requests
};

// What one call learns: the manager's global and the windows, in the order they were announced.
// Frees its proxies before the connection goes (a member declared after the connection). They are
// freed on our side only: the connection closes right after, and the compositor frees its side of a
// client that hangs up.
struct TListing {
  std::uint32_t ManagerName = 0;
  std::uint32_t ManagerOffered = 0;  // the version the compositor offers; 0 for no manager
  wl_registry* Registry = nullptr;
  zwlr_foreign_toplevel_manager_v1* Manager = nullptr;
  std::vector<std::unique_ptr<TToplevel>> Toplevels;

  TListing() = default;
  TListing(const TListing&) = delete;
  TListing& operator=(const TListing&) = delete;
  ~TListing() {
    for (const auto& toplevel : Toplevels) wl_proxy_destroy(reinterpret_cast<wl_proxy*>(toplevel->Handle));
    if (Manager != nullptr) wl_proxy_destroy(reinterpret_cast<wl_proxy*>(Manager));
    if (Registry != nullptr) wl_registry_destroy(Registry);
  }
};

void OnGlobal(void* Data, wl_registry*, std::uint32_t Name, const char* Interface, std::uint32_t Version) {
  auto& listing = *static_cast<TListing*>(Data);
  if (std::string_view(Interface) == zwlr_foreign_toplevel_manager_v1_interface.name) {
    listing.ManagerName = Name;
    listing.ManagerOffered = Version;
  }
}
void OnGlobalRemove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener RegistryListener{OnGlobal, OnGlobalRemove};

// The handle's events, every one of the protocol's version 3 in its order: the library calls each
// slot blindly.
void OnTitle(void* Data, zwlr_foreign_toplevel_handle_v1*, const char* Title) {
  static_cast<TToplevel*>(Data)->PendingTitle = Title;
}
void OnAppId(void* Data, zwlr_foreign_toplevel_handle_v1*, const char* AppId) {
  static_cast<TToplevel*>(Data)->PendingAppId = AppId;
}
void OnOutput(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
void OnState(void*, zwlr_foreign_toplevel_handle_v1*, wl_array*) {}
void OnDone(void* Data, zwlr_foreign_toplevel_handle_v1*) {
  auto& toplevel = *static_cast<TToplevel*>(Data);
  toplevel.Title = toplevel.PendingTitle;
  toplevel.AppId = toplevel.PendingAppId;
  toplevel.Described = true;
}
void OnClosed(void* Data, zwlr_foreign_toplevel_handle_v1*) { static_cast<TToplevel*>(Data)->Closed = true; }
void OnParent(void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {}
const zwlr_foreign_toplevel_handle_v1_listener ToplevelListener{OnTitle,  OnAppId, OnOutput, OnOutput,
                                                                OnState,  OnDone,  OnClosed, OnParent};

void OnToplevel(void* Data, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* Handle) {
  auto& listing = *static_cast<TListing*>(Data);
  auto toplevel = std::make_unique<TToplevel>();
  toplevel->Handle = Handle;
  zwlr_foreign_toplevel_handle_v1_add_listener(Handle, &ToplevelListener, toplevel.get());
  listing.Toplevels.push_back(std::move(toplevel));
}
void OnFinished(void*, zwlr_foreign_toplevel_manager_v1*) {}
const zwlr_foreign_toplevel_manager_v1_listener ManagerListener{OnToplevel, OnFinished};

// The first described, open window whose field equals Text; null when none does.
TToplevel* FirstWith(const TListing& Listing, std::string TToplevel::*Field, const std::string& Text) {
  for (const auto& toplevel : Listing.Toplevels)
    if (toplevel->Described && !toplevel->Closed && (*toplevel).*Field == Text) return toplevel.get();
  return nullptr;
}

}  // namespace

std::size_t CloseToplevelsElsewhere(const std::vector<std::string>& ClassNames,
                                   const std::vector<std::string>& Titles) {
  if (ClassNames.empty() && Titles.empty()) return 0;
  TWaylandConnection connection(TWaylandConnection::TClock::now() + std::chrono::milliseconds(AnswerLimitMs));
  wl_display* display = connection.Get();
  if (display == nullptr) return 0;
  TListing listing;
  listing.Registry = wl_display_get_registry(display);
  if (listing.Registry == nullptr) return 0;
  wl_registry_add_listener(listing.Registry, &RegistryListener, &listing);
  if (!connection.Roundtrip() || listing.ManagerOffered == 0) return 0;

  listing.Manager = static_cast<zwlr_foreign_toplevel_manager_v1*>(
      wl_registry_bind(listing.Registry, listing.ManagerName, &zwlr_foreign_toplevel_manager_v1_interface,
                       std::min(listing.ManagerOffered, ManagerVersion)));
  if (listing.Manager == nullptr) return 0;
  zwlr_foreign_toplevel_manager_v1_add_listener(listing.Manager, &ManagerListener, &listing);
  // The compositor announces every window, each with its details and a done event, as it binds the
  // manager: the answer to the next request comes after all of them.
  if (!connection.Roundtrip()) return 0;

  std::vector<TToplevel*> chosen;
  const auto choose = [&](std::string TToplevel::*Field, const std::vector<std::string>& Texts) {
    for (const std::string& text : Texts) {
      TToplevel* toplevel = FirstWith(listing, Field, text);
      if (toplevel != nullptr && std::find(chosen.begin(), chosen.end(), toplevel) == chosen.end())
        chosen.push_back(toplevel);
    }
  };
  choose(&TToplevel::AppId, ClassNames);
  choose(&TToplevel::Title, Titles);
  if (chosen.empty()) return 0;
  for (TToplevel* toplevel : chosen) zwlr_foreign_toplevel_handle_v1_close(toplevel->Handle);
  // A compositor drops the requests it has not read yet once it sees a client hang up, so the
  // connection stays until the compositor has answered a request sent after them: it has read the
  // close requests then. Whether the windows close is not waited for.
  return connection.Roundtrip() ? chosen.size() : 0;
}
