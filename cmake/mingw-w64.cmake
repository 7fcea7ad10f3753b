# Cross-building quelt.exe for 64-bit Windows with mingw-w64 on Debian. The -posix compilers carry
# the threads library that std::thread and std::mutex need. The tests run under wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QUELT_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QUELT_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUELT_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QUELT_MINGW_TRIPLE}-windres)

# Libraries built for Windows by the project's scripts (GoogleTest) are staged below
# QUELT_WINDOWS_PREFIX; the rest comes from the cross compiler's own root.
set(CMAKE_FIND_ROOT_PATH /usr/${QUELT_MINGW_TRIPLE} ${QUELT_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static executables need nothing but the system's own DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
