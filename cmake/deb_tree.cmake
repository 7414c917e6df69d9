# Run by CPack on its staging trees just before it packs the .debs: turns the plain install of
# each component into Debian's layout. The programs go to /usr/games, the manual pages are
# compressed, the copyright file, the changelog and the README go into each package's doc
# folder, and the server gets its systemd unit and its /etc/default file.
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

# A file of the source tree at `dest`, with the permissions Debian wants (rw-r--r--).
function(zv_copy_to src dest)
  get_filename_component(dir "${dest}" DIRECTORY)
  file(MAKE_DIRECTORY "${dir}")
  configure_file("${src}" "${dest}" COPYONLY)
  file(CHMOD "${dest}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endfunction()

# One staging tree per component (game, server), each packed as its own package.
set(zv_package_of_game zerov-vexon)
set(zv_package_of_server zerov-scores)
foreach(component game server)
  set(top "${CPACK_TEMPORARY_DIRECTORY}/${component}")
  if(NOT IS_DIRECTORY "${top}")
    continue()
  endif()
  set(root "${top}${CPACK_PACKAGING_INSTALL_PREFIX}")
  if(NOT IS_DIRECTORY "${root}/bin")
    message(FATAL_ERROR "deb_tree: no programs staged under ${root}/bin")
  endif()

  # Games live in /usr/games on Debian; the score server and its checker go along.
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

  # Both packages come from one source: the same copyright file, changelog and README.
  set(doc "${root}/share/doc/${zv_package_of_${component}}")
  zv_copy_to("${CPACK_ZV_DATA_DIR}/copyright" "${doc}/copyright")
  zv_copy_to("${CPACK_ZV_DATA_DIR}/../README.md" "${doc}/README.md")
  # The version is the game's own, with no Debian revision, so the changelog goes by its
  # plain name.
  zv_gzip_to("${CPACK_ZV_DATA_DIR}/changelog" "${doc}/changelog.gz")

  # The server's service: the unit where Debian 12's packages put theirs, and its options.
  if(component STREQUAL "server")
    zv_copy_to("${CPACK_ZV_DATA_DIR}/zerov-scores.service" "${top}/lib/systemd/system/zerov-scores.service")
    zv_copy_to("${CPACK_ZV_DATA_DIR}/zerov-scores.default" "${top}/etc/default/zerov-scores")
  endif()
endforeach()
