# Cross-building quelt for arm64 Linux with Debian's aarch64-linux-gnu compilers, against an arm64
# root that holds the libraries and their headers (QUELT_ARM64_ROOT; scripts/build-arm64.sh makes it
# with mmdebstrap). The build machine's own tools do the build-time work: Qt's moc and rcc, and
# wayland-scanner, which write the same output on every system.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(QUELT_ARM64_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${QUELT_ARM64_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${QUELT_ARM64_TRIPLE}-g++)

# The compiler checks build in projects of their own, which read this file again.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUELT_ARM64_ROOT)
if(NOT QUELT_ARM64_ROOT)
  message(FATAL_ERROR "QUELT_ARM64_ROOT must name the arm64 root (scripts/build-arm64.sh)")
endif()
set(CMAKE_SYSROOT ${QUELT_ARM64_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads the root's .pc files only, and prefixes their paths with the root.
set(ENV{PKG_CONFIG_LIBDIR} ${QUELT_ARM64_ROOT}/usr/lib/${QUELT_ARM64_TRIPLE}/pkgconfig:${QUELT_ARM64_ROOT}/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${QUELT_ARM64_ROOT})
set(ENV{PKG_CONFIG_PATH} "")

# Qt's build-time tools come from the same Qt version on the build machine (qt6-base-dev), whose
# CMake files lie in Debian's multiarch folder, not where Qt looks by default.
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/${CMAKE_HOST_SYSTEM_PROCESSOR}-linux-gnu/cmake)
# The root's wayland-scanner is an arm64 program; the build machine's writes the same code.
set(WAYLAND_SCANNER /usr/bin/wayland-scanner CACHE FILEPATH "wayland-scanner of the build machine")
