#include "window_background.h"

#include <cstdlib>

#include <QGuiApplication>

#include <xcb/shm.h>
#include <xcb/xcb.h>

namespace {

xcb_connection_t* ToolkitConnection() {
  auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 != nullptr ? x11->connection() : nullptr;
}

// The picture's memory is RGB32: one 32-bit little-endian word a pixel, 0xffRRGGBB. The server must
// read it the same way for the window's visual.
bool TakesRgb32(xcb_connection_t* Connection, std::uint8_t Depth, xcb_visualid_t Visual) {
  const xcb_setup_t* setup = xcb_get_setup(Connection);
  if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return false;
  bool wordPerPixel = false;
  for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem != 0; xcb_format_next(&formats)) {
    if (formats.data->depth == Depth) wordPerPixel = formats.data->bits_per_pixel == 32;
  }
  if (!wordPerPixel) return false;
  for (auto screens = xcb_setup_roots_iterator(setup); screens.rem != 0; xcb_screen_next(&screens)) {
    for (auto depths = xcb_screen_allowed_depths_iterator(screens.data); depths.rem != 0; xcb_depth_next(&depths)) {
      for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem != 0; xcb_visualtype_next(&visuals)) {
        const xcb_visualtype_t* visual = visuals.data;
        if (visual->visual_id != Visual) continue;
        return visual->_class == XCB_VISUAL_CLASS_TRUE_COLOR && visual->red_mask == 0xff0000 &&
               visual->green_mask == 0xff00 && visual->blue_mask == 0xff;
      }
    }
  }
  return false;
}

}  // namespace

bool TWindowBackground::Show(QWidget* Window, const TSharedImage& Picture) {
  if (FConnection != nullptr || Picture.Segment < 0 || Picture.Pixels.isNull()) return false;
  if (Window->size() != Picture.Pixels.size() || Window->devicePixelRatioF() != 1.0) return false;
  const auto window = static_cast<xcb_window_t>(Window->internalWinId());
  xcb_connection_t* connection = ToolkitConnection();
  if (window == 0 || connection == nullptr) return false;
  const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_shm_id);
  if (extension == nullptr || !extension->present) return false;

  // Asked together: one round trip.
  const auto versionCookie = xcb_shm_query_version(connection);
  const auto geometryCookie = xcb_get_geometry(connection, window);
  const auto attributesCookie = xcb_get_window_attributes(connection, window);
  xcb_shm_query_version_reply_t* version = xcb_shm_query_version_reply(connection, versionCookie, nullptr);
  xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(connection, geometryCookie, nullptr);
  xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(connection, attributesCookie, nullptr);
  const bool usable = version != nullptr && version->shared_pixmaps &&
                      version->pixmap_format == XCB_IMAGE_FORMAT_Z_PIXMAP && geometry != nullptr &&
                      attributes != nullptr && attributes->map_state == XCB_MAP_STATE_UNMAPPED &&
                      geometry->width == Picture.Pixels.width() && geometry->height == Picture.Pixels.height() &&
                      TakesRgb32(connection, geometry->depth, attributes->visual);
  const std::uint8_t depth = geometry != nullptr ? geometry->depth : 0;
  std::free(version);
  std::free(geometry);
  std::free(attributes);
  if (!usable) return false;

  FConnection = connection;
  FWindow = window;
  FSegment = xcb_generate_id(connection);
  const xcb_pixmap_t pixmap = xcb_generate_id(connection);
  const auto width = static_cast<std::uint16_t>(Picture.Pixels.width());
  const auto height = static_cast<std::uint16_t>(Picture.Pixels.height());
  // A pixmap over a segment must be writable for the server, though nothing ever draws into it.
  FRequests[0] = xcb_shm_attach_checked(connection, FSegment, static_cast<std::uint32_t>(Picture.Segment), 0).sequence;
  FRequests[1] = xcb_shm_create_pixmap_checked(connection, pixmap, window, width, height, depth, FSegment, 0).sequence;
  FRequests[2] = xcb_change_window_attributes_checked(connection, window, XCB_CW_BACK_PIXMAP, &pixmap).sequence;
  // The window keeps the pixmap for as long as it is its background.
  FRequests[3] = xcb_free_pixmap_checked(connection, pixmap).sequence;
  xcb_flush(connection);
  return true;
}

void TWindowBackground::Release() {
  if (FConnection == nullptr) return;
  auto* connection = static_cast<xcb_connection_t*>(FConnection);
  FConnection = nullptr;
  // Without the toolkit's connection there is nothing left to give back: the server let go of
  // everything with it.
  if (ToolkitConnection() != connection) return;
  const std::uint32_t none = XCB_BACK_PIXMAP_NONE;
  const unsigned releases[2] = {
      xcb_change_window_attributes_checked(connection, FWindow, XCB_CW_BACK_PIXMAP, &none).sequence,
      xcb_shm_detach_checked(connection, FSegment).sequence,
  };
  for (const unsigned request : FRequests) xcb_discard_reply(connection, request);
  for (const unsigned request : releases) xcb_discard_reply(connection, request);
  xcb_flush(connection);
}
