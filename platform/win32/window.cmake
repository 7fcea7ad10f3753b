# The main window in plain Win32: application object, window, popup menu, the picture stretched over
# the window, its decode through the Windows Imaging Component. Included from this folder's
# CMakeLists.txt.
add_library(quelt_platform_win32_window STATIC
  ${CMAKE_CURRENT_LIST_DIR}/application.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bitmap_canvas.cpp
  ${CMAKE_CURRENT_LIST_DIR}/form.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image.cpp
  ${CMAKE_CURRENT_LIST_DIR}/menu.cpp
  ${CMAKE_CURRENT_LIST_DIR}/picture_decoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/picture_resource.cpp
)
target_include_directories(quelt_platform_win32_window PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(quelt_platform_win32_window PUBLIC quelt_platform gdi32 user32 windowscodecs ole32 uuid)

# The executable's resources: the icon MAINICON, made from the two PNG pictures at build time, the
# picture, and the event log's message table, compiled from its message text. An object library, because a resource object in a static library would never be
# linked (nothing refers to it): the executable takes its object directly, through
# QUELT_WIN32_RESOURCES among its sources, and so do the tests that need the resources.
enable_language(RC)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(QUELT_ICON_DIR ${CMAKE_CURRENT_BINARY_DIR}/icon)
add_custom_command(
  OUTPUT ${QUELT_ICON_DIR}/mainicon.ico
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QUELT_ICON_DIR}
  COMMAND Python3::Interpreter ${QUELT_RESOURCE_DIR}/make_icon.py ${QUELT_ICON_DIR}/mainicon.ico
          ${QUELT_RESOURCE_DIR}/mainicon32.png ${QUELT_RESOURCE_DIR}/mainicon16.png
  DEPENDS ${QUELT_RESOURCE_DIR}/make_icon.py ${QUELT_RESOURCE_DIR}/mainicon32.png ${QUELT_RESOURCE_DIR}/mainicon16.png
  COMMENT "Making the icon MAINICON"
)
add_library(quelt_win32_resources OBJECT ${QUELT_RESOURCE_DIR}/quelt.rc ${QUELT_ICON_DIR}/mainicon.ico)
target_include_directories(quelt_win32_resources PRIVATE ${QUELT_RESOURCE_DIR} ${QUELT_ICON_DIR} ${QUELT_EVENTS_DIR})
# The script's own includes are not scanned for the files it embeds (the message table is one).
set_source_files_properties(${QUELT_RESOURCE_DIR}/quelt.rc PROPERTIES
  OBJECT_DEPENDS "${QUELT_ICON_DIR}/mainicon.ico;${QUELT_RESOURCE_DIR}/background.jpg;${QUELT_EVENTS_DIR}/quelt_events.rc")
# A cache entry, so that the executable's folder sees it.
set(QUELT_WIN32_RESOURCES $<TARGET_OBJECTS:quelt_win32_resources> CACHE INTERNAL "The executable's resource object")
