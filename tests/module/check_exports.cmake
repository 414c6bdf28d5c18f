# cmake -DNM=nm -DMODULE=Yat.fmt -P check_exports.cmake
# Fails unless the module's defined dynamic symbols are exactly the six exports.
execute_process(COMMAND ${NM} -D --defined-only ${MODULE}
  OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${MODULE}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${listing}")
set(names)
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^.* ([^ ]+)$" "\\1" name "${line}")
  list(APPEND names ${name})
endforeach()
list(SORT names)
set(want CloseArchive GetArcItem GetDefaultCommands GetFormatName IsArchive OpenArchive)
if(NOT names STREQUAL want)
  message(FATAL_ERROR "exports are '${names}', expected '${want}'")
endif()
