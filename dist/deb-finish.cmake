# Run by CPack after the install rules have filled the package's tree and before the
# package is made: the manual page gzipped, /usr/share/doc/velkat with the licence as
# Debian's copyright file and the changelog, gzipped. gzip -n leaves out the name and
# time, so that the same sources give the same package.
set(root ${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
if(NOT EXISTS ${root}/bin/velkat)
  message(FATAL_ERROR "No velkat under ${root}: not the tree CPack installed into")
endif()

find_program(GZIP gzip REQUIRED)
execute_process(COMMAND ${GZIP} -9nf ${root}/share/man/man1/velkat.1 ${root}/share/man/man1/yat.1
  COMMAND_ERROR_IS_FATAL ANY)

set(doc ${root}/share/doc/velkat)
file(MAKE_DIRECTORY ${doc})
# The licence in Debian's machine-readable form; MIT is "Expat" there. Its text goes
# indented by one blank, an empty line as " .".
file(STRINGS ${CPACK_YAT_LICENSE} lines)
set(text "")
foreach(line IN LISTS lines)
  if(line STREQUAL "")
    string(APPEND text " .\n")
  else()
    string(APPEND text " ${line}\n")
  endif()
endforeach()
file(WRITE ${doc}/copyright
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: velkat\n"
  "\n"
  "Files: *\n"
  "Copyright: 2026 the velkat authors\n"
  "License: Expat\n"
  "${text}")
file(COPY ${CPACK_YAT_CHANGELOG} DESTINATION ${doc})
execute_process(COMMAND ${GZIP} -9nf ${doc}/changelog COMMAND_ERROR_IS_FATAL ANY)
file(GLOB_RECURSE staged LIST_DIRECTORIES true ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*)
foreach(path IN LISTS staged)
  if(IS_DIRECTORY ${path})
    file(CHMOD ${path} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
      GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
endforeach()
foreach(file ${doc}/copyright ${doc}/changelog.gz ${root}/share/man/man1/velkat.1.gz
    ${root}/share/man/man1/yat.1.gz)
  file(CHMOD ${file} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endforeach()

# The libraries the programs need, as dpkg-shlibdeps tells them. CPack could ask it
# itself, but would then also add maintainer scripts that run ldconfig for Yat.fmt,
# which is no library of the search path; with them dpkg would keep a record of the
# package after apt remove.
find_program(DPKG_SHLIBDEPS dpkg-shlibdeps REQUIRED)
set(scratch ${CPACK_TEMPORARY_DIRECTORY}/shlibdeps)
file(MAKE_DIRECTORY ${scratch}/debian)
file(WRITE ${scratch}/debian/control "Source: velkat\n\nPackage: velkat\nArchitecture: any\n")
execute_process(COMMAND ${DPKG_SHLIBDEPS} -O ${root}/bin/velkat ${root}/bin/yat ${root}/lib/velkat/Yat.fmt
  WORKING_DIRECTORY ${scratch} OUTPUT_VARIABLE substvars COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE_RECURSE ${scratch})
string(REGEX MATCH "shlibs:Depends=([^\n]*)" match "${substvars}")
if(NOT CMAKE_MATCH_1)
  message(FATAL_ERROR "dpkg-shlibdeps gave no dependencies: ${substvars}")
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CMAKE_MATCH_1}")
