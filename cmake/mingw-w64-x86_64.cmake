# Cross-compiles for 64-bit Windows with Debian's mingw-w64 compilers. The
# posix thread model is the one whose C++ library has std::mutex and
# std::thread; the win32 model has neither.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ORBISYN_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ORBISYN_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ORBISYN_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ORBISYN_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${ORBISYN_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${ORBISYN_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")

# Libraries and headers come only from the cross sysroot and from the prefix
# of the cross-built dependencies (ORBISYN_WINDOWS_DEPS, given when the build
# is configured); programs from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${ORBISYN_MINGW_TRIPLE})
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ORBISYN_WINDOWS_DEPS)
if(ORBISYN_WINDOWS_DEPS)
  list(APPEND CMAKE_FIND_ROOT_PATH ${ORBISYN_WINDOWS_DEPS})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs and libraries carry their C and C++ runtimes (libgcc, libstdc++,
# winpthread) inside, so they run on any Windows (and wine) without DLLs of
# ours beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# zlib as a static archive, so that nothing but Windows' own DLLs is imported.
set(ZLIB_USE_STATIC_LIBS ON)
