# Runs DOOR_FILE as a program (through EMULATOR, when given) and checks that it prints the
# kit banner and exits with 1.
execute_process(COMMAND ${EMULATOR} ${DOOR_FILE} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
if(NOT status STREQUAL "1")
  message(FATAL_ERROR "exit status ${status}, expected 1 (${err})")
endif()
if(NOT out STREQUAL "ProBoard SDK 2.10\n")
  message(FATAL_ERROR "printed [${out}], expected the kit banner and a line feed")
endif()
if(NOT err STREQUAL "")
  message(FATAL_ERROR "wrote to standard error: ${err}")
endif()
