# What the logic id is made from: the sources of cmake/logic_sources.cmake, and the toolchain
# that compiled them: compiler and version, target processor, floating-point and -m flags.
# Sets ZV_LOGIC_FILES and ZV_LOGIC_TOOLCHAIN.
include(${CMAKE_CURRENT_LIST_DIR}/logic_sources.cmake)
set(ZV_LOGIC_FILES)
foreach(_zv_glob IN LISTS ZV_LOGIC_GLOBS)
  file(GLOB _zv_found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${_zv_glob})
  list(APPEND ZV_LOGIC_FILES ${_zv_found})
endforeach()
list(FILTER ZV_LOGIC_FILES EXCLUDE REGEX "${ZV_LOGIC_EXCLUDE}")

# The flags that can change a result: ours, and any -m (processor) or floating-point flag the
# build was configured with.
string(TOUPPER "${CMAKE_BUILD_TYPE}" _zv_config)
separate_arguments(_zv_flags UNIX_COMMAND "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${_zv_config}}")
set(_zv_kept ${ZV_FLOAT_FLAGS} ${ZV_LOGIC_FLAGS})
foreach(_zv_flag IN LISTS _zv_flags)
  if(_zv_flag MATCHES "^-m|^-ffp-|math|^-fexcess-precision|^-fno-signed-zeros|^-frounding")
    list(APPEND _zv_kept ${_zv_flag})
  endif()
endforeach()
list(JOIN _zv_kept " " _zv_kept)
set(ZV_LOGIC_TOOLCHAIN
    "${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION} ${CMAKE_SYSTEM_PROCESSOR} ${_zv_kept}")
