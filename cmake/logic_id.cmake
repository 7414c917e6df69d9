# Writes the source file that names this build of the game logic: a 64-bit id taken from the
# contents of every source that decides how a game goes (cmake/logic_sources.cmake), the
# toolchain that compiles them (compiler, version, processor, floating-point flags) and the
# game's version. The file is only rewritten when it changes.
# In: SRC (the source folder), OUT (the file to write), VERSION, TOOLCHAIN.
include(${CMAKE_CURRENT_LIST_DIR}/logic_sources.cmake)
set(logic_files)
foreach(glob IN LISTS ZV_LOGIC_GLOBS)
  file(GLOB found RELATIVE "${SRC}" "${SRC}/${glob}")
  list(APPEND logic_files ${found})
endforeach()
list(FILTER logic_files EXCLUDE REGEX "${ZV_LOGIC_EXCLUDE}")
list(SORT logic_files)
set(all "toolchain ${TOOLCHAIN}\n")
foreach(f IN LISTS logic_files)
  file(SHA256 "${SRC}/${f}" h)
  string(APPEND all "${f} ${h}\n")
endforeach()
string(SHA256 id "${all}")
string(SUBSTRING "${id}" 0 16 id)
set(text "// Generated at build time: the id of this build's game logic and the game's version.
// Toolchain: ${TOOLCHAIN}
#include <cstdint>
extern const uint64_t kLogicBuildId = 0x${id}ULL;
extern const char* const kGameVersion = \"${VERSION}\";
")
set(old "")
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUT}" "${text}")
endif()
