# cmake -DBUILD_DIR=build/native -DPREFIX=/usr/local [-DDESTDIR=stage] -P uninstall.cmake
#
# Removes what `cmake --install BUILD_DIR --prefix PREFIX` puts under DESTDIR. The list
# comes from the install rules themselves: a second install into a scratch directory
# shows which files an install writes, so nothing here repeats them.
#
# Directories left empty go too when they are velkat's own (lib/velkat) or lie inside
# DESTDIR, a staging root; a shared directory such as /usr/local/bin stays.
if(NOT BUILD_DIR OR NOT PREFIX)
  message(FATAL_ERROR "usage: cmake -DBUILD_DIR=DIR -DPREFIX=DIR [-DDESTDIR=DIR] -P uninstall.cmake")
endif()
get_filename_component(scratch ${BUILD_DIR}/uninstall-scratch ABSOLUTE)
file(REMOVE_RECURSE ${scratch})
set(ENV{DESTDIR} ${scratch})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
  OUTPUT_QUIET RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "Cannot tell what an install from ${BUILD_DIR} puts where")
endif()
file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE ${scratch} ${scratch}/*)
file(REMOVE_RECURSE ${scratch})

if(DESTDIR)
  get_filename_component(root ${DESTDIR} ABSOLUTE)
else()
  set(root "")
endif()
foreach(relative IN LISTS installed)
  set(file ${root}/${relative})
  if(EXISTS ${file} OR IS_SYMLINK ${file})
    message(STATUS "Removing ${file}")
    file(REMOVE ${file})
  endif()
  get_filename_component(directory ${file} DIRECTORY)
  while(IS_DIRECTORY ${directory} AND NOT directory STREQUAL root)
    get_filename_component(name ${directory} NAME)
    if(NOT DESTDIR AND NOT name STREQUAL "velkat")
      break()
    endif()
    file(GLOB left LIST_DIRECTORIES true ${directory}/* ${directory}/.*)
    if(left)
      break()
    endif()
    file(REMOVE_RECURSE ${directory})
    get_filename_component(directory ${directory} DIRECTORY)
  endwhile()
endforeach()
