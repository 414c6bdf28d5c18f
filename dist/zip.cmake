# Packs the staged folder into the zip, the same bytes for the same files: its files
# in sorted order, each with the same mode and with the time of SOURCE_DATE_EPOCH
# (make dist sets it to the last commit's; without it, now), the zip's local times
# written as UTC.
#
#   cmake -DSTAGE=DIR -DZIP=FILE -P zip.cmake    (from the folder that holds DIR)
get_filename_component(folder ${STAGE} NAME)
get_filename_component(parent ${STAGE} DIRECTORY)
file(GLOB names RELATIVE ${parent} ${STAGE}/*)
if(NOT names)
  message(FATAL_ERROR "Nothing staged in ${STAGE}")
endif()
foreach(name IN LISTS names)
  file(CHMOD ${parent}/${name} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endforeach()
string(TIMESTAMP mtime "%Y-%m-%d %H:%M:%S UTC" UTC)
file(REMOVE ${ZIP})
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env TZ=UTC
    ${CMAKE_COMMAND} -E tar cf ${ZIP} --format=zip --mtime=${mtime} ${names}
  WORKING_DIRECTORY ${parent}
  COMMAND_ERROR_IS_FATAL ANY)
