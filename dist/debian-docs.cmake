# Run by CPack on the staged tree before the .deb is packed: strips the compiler's notes from the
# programs, gzips every manual page (Debian's rule; `-n` keeps names and times out of the gzip
# header, so the package is reproducible) and adds the copyright file and the Debian changelog
# under /usr/share/doc/pelorin.
if(CPACK_PELORIN_REFUSAL)
  message(FATAL_ERROR "${CPACK_PELORIN_REFUSAL}")
endif()
set(root "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
if(NOT IS_DIRECTORY "${root}/bin")
  message(FATAL_ERROR "no staged tree at ${root}")
endif()

# CPack has stripped the programs; the compiler's notes go as well, as dh_strip does it.
file(GLOB programs "${root}/bin/*")
foreach(program IN LISTS programs)
  execute_process(COMMAND "${CPACK_PELORIN_STRIP}" --remove-section=.comment
    --remove-section=.note "${program}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "strip ${program}: ${status}")
  endif()
endforeach()

file(GLOB_RECURSE pages "${root}/share/man/*")
foreach(page IN LISTS pages)
  if(page MATCHES "\\.[0-9][a-z]*$")
    execute_process(COMMAND gzip -9nf "${page}" RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "gzip ${page}: ${status}")
    endif()
  endif()
endforeach()

set(doc "${root}/share/doc/pelorin")
file(MAKE_DIRECTORY "${doc}")
file(COPY_FILE "${CPACK_PELORIN_DIST_DIR}/copyright" "${doc}/copyright")
file(COPY_FILE "${CPACK_PELORIN_DIST_DIR}/changelog.Debian" "${doc}/changelog.Debian")
execute_process(COMMAND gzip -9nf "${doc}/changelog.Debian" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gzip ${doc}/changelog.Debian: ${status}")
endif()
file(CHMOD "${doc}/copyright" "${doc}/changelog.Debian.gz"
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# Directories as Debian wants them whatever the umask of the build: rwxr-xr-x.
file(GLOB_RECURSE dirs LIST_DIRECTORIES true "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(dir IN LISTS dirs)
  if(IS_DIRECTORY "${dir}" AND NOT IS_SYMLINK "${dir}")
    file(CHMOD "${dir}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
      GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
endforeach()
