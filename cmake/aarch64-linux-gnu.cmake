# Cross build for 64-bit ARM with Debian's cross compiler (g++-aarch64-linux-gnu) and the
# arm64 libraries of Debian's multiarch (libpng-dev:arm64, libvorbis-dev:arm64). Used for the
# replay checker alone (-DZV_CHECKER_ONLY=ON), which runs under qemu-user in the tests.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# Libraries are found through pkg-config, which answers for the arm64 libraries, not the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64)
