# Run by CPack on its staging tree just before it packs the .deb: turns the plain install into
# Debian's layout. The programs go to /usr/games, the manual pages are compressed, and the
# copyright file and the changelog join the README.
set(root "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
if(NOT IS_DIRECTORY "${root}/bin")
  message(FATAL_ERROR "deb_tree: no programs staged under ${root}/bin")
endif()
find_program(ZV_GZIP gzip REQUIRED)

# gzip -9n: best compression, and no name or time stamp in the header, so that the same
# file always packs to the same bytes.
function(zv_gzip_to src dest)
  execute_process(COMMAND "${ZV_GZIP}" -9nc "${src}" OUTPUT_FILE "${dest}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "deb_tree: gzip of ${src} failed")
  endif()
  file(CHMOD "${dest}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endfunction()

# Games live in /usr/games on Debian; the score server ships with the game and goes along.
file(MAKE_DIRECTORY "${root}/games")
file(GLOB programs "${root}/bin/*")
foreach(program IN LISTS programs)
  get_filename_component(name "${program}" NAME)
  file(RENAME "${program}" "${root}/games/${name}")
endforeach()
file(REMOVE_RECURSE "${root}/bin")

file(GLOB_RECURSE pages "${root}/share/man/man*/*")
list(FILTER pages EXCLUDE REGEX "\\.gz$")
foreach(page IN LISTS pages)
  zv_gzip_to("${page}" "${page}.gz")
  file(REMOVE "${page}")
endforeach()

set(doc "${root}/share/doc/${CPACK_PACKAGE_NAME}")
file(MAKE_DIRECTORY "${doc}")
configure_file("${CPACK_ZV_DATA_DIR}/copyright" "${doc}/copyright" COPYONLY)
file(CHMOD "${doc}/copyright" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
# The version is the game's own, with no Debian revision, so the changelog goes by its
# plain name.
zv_gzip_to("${CPACK_ZV_DATA_DIR}/changelog" "${doc}/changelog.gz")
