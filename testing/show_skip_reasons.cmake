# Prints the reasons that the tests skipped in this ctest run left in FOLDER, one line each,
# in the order of the tests' names (testing/skip_reasons.cmake).
file(GLOB reasons "${FOLDER}/*")
if(NOT reasons)
  return()
endif()
list(SORT reasons)
execute_process(COMMAND ${CMAKE_COMMAND} -E echo "Why they were skipped:")
foreach(reason ${reasons})
  file(READ ${reason} text)
  string(STRIP "${text}" text)
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo "	${text}")
endforeach()
