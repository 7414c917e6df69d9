# Writes the source file that names this build of the game's logic: a 64-bit id taken from
# the contents of every file of the game shell, the play code and the shapes (whatever decides
# how a game goes), and the game's version. The file is only rewritten when it changes.
# In: SRC (the source folder), OUT (the file to write), VERSION.
file(GLOB_RECURSE logic_files RELATIVE "${SRC}"
     "${SRC}/src/game/*.cpp" "${SRC}/src/game/*.h" "${SRC}/src/play/*.cpp" "${SRC}/src/play/*.h"
     "${SRC}/src/render/*.cpp" "${SRC}/src/render/*.h")
list(SORT logic_files)
set(all "")
foreach(f IN LISTS logic_files)
  file(SHA256 "${SRC}/${f}" h)
  string(APPEND all "${f} ${h}\n")
endforeach()
string(SHA256 id "${all}")
string(SUBSTRING "${id}" 0 16 id)
set(text "// Generated at build time: the id of this build's game logic and the game's version.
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
