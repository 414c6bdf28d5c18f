# Packs the staged folder into the zip, the same bytes for the same files: the folder,
# then its files in sorted order, each with the same mode and the time of
# SOURCE_DATE_EPOCH (make dist sets it to the last commit's; without it, now), as a
# DOS time in UTC and nothing more (zip -X: no further times, no owners), so that
# neither the time of the build nor the builder's time zone is in it.
#
#   cmake -DZIP_PROGRAM=zip -DSTAGE=DIR -DZIP=FILE -P zip.cmake
get_filename_component(folder ${STAGE} NAME)
get_filename_component(parent ${STAGE} DIRECTORY)
file(GLOB names RELATIVE ${parent} ${STAGE}/*)
if(NOT names)
  message(FATAL_ERROR "Nothing staged in ${STAGE}")
endif()
string(TIMESTAMP stamp "%Y%m%d%H%M.%S" UTC)
file(CHMOD ${STAGE} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
  GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
foreach(name IN LISTS names)
  file(CHMOD ${parent}/${name} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC touch -h -t ${stamp} ${STAGE} ${names}
  WORKING_DIRECTORY ${parent} COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE ${ZIP})
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env TZ=UTC ${ZIP_PROGRAM} -q -X -9 ${ZIP} ${folder}/ ${names}
  WORKING_DIRECTORY ${parent}
  COMMAND_ERROR_IS_FATAL ANY)
