# Floating point that comes out the same on every build: contraction off everywhere (no fused
# multiply-add, whatever the processor), and a configure that asks for fast-math stops here,
# since it would let the compiler reorder and approximate the game's arithmetic.
# Sets ZV_FLOAT_FLAGS (the flags added everywhere) and ZV_LOGIC_FLAGS (added to the targets
# that hold game logic), both part of the logic id.
set(ZV_FLOAT_FLAGS -ffp-contract=off -fno-fast-math)
add_compile_options(${ZV_FLOAT_FLAGS})
# GCC 12's basic-block vectoriser turns a*b - c*d, a*d + c*b (a rotation) into a fused
# multiply-add/subtract even with contraction off, wherever the processor has FMA; the game
# logic goes without it.
set(ZV_LOGIC_FLAGS -fno-tree-slp-vectorize)

string(TOUPPER "${CMAKE_BUILD_TYPE}" _zv_config)
set(_zv_all_flags "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${_zv_config}} ${CMAKE_C_FLAGS} ${CMAKE_C_FLAGS_${_zv_config}}")
set(_zv_unsafe -Ofast -ffast-math -funsafe-math-optimizations -fassociative-math -freciprocal-math
    -ffinite-math-only -fno-signed-zeros -fno-trapping-math -fcx-limited-range -ffp-contract=fast
    -ffp-contract=on)
foreach(_zv_flag IN LISTS _zv_unsafe)
  string(FIND " ${_zv_all_flags} " " ${_zv_flag} " _zv_at)
  if(NOT _zv_at EQUAL -1)
    message(FATAL_ERROR
      "${_zv_flag} is set in the compiler flags (\"${_zv_all_flags}\"). Zerov Vexon's game logic must "
      "compute exactly the same on every build, or recorded games stop checking; build without "
      "${_zv_flag} (contraction off and no fast-math are set for you).")
  endif()
endforeach()
