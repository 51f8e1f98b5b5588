# The Windows build's tests beyond the unit tests: the built programs run
# under Wine by the same Python tests as the Linux build's, wherever the
# behaviour is the same, and a stand-in CHECK.EXE built with the same
# toolchain for the hand-over.
add_executable(check_stand_in ${CMAKE_CURRENT_LIST_DIR}/check_stand_in.cc)

find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(windows_program_tests test_check_listing test_deposit_listing test_windows test_windows_package)
foreach(stem ${windows_program_tests})
  add_test(NAME programs.${stem}
           COMMAND Python3::Interpreter -m unittest -v ${stem}
           WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/tests/programs)
  set_tests_properties(programs.${stem} PROPERTIES
    ENVIRONMENT "CHECKBOOK_BIN=$<TARGET_FILE_DIR:KORVAT>;CHECKBOOK_EMULATOR=${CMAKE_SOURCE_DIR}/scripts/wine-run ${CMAKE_BINARY_DIR}/wine;CHECKBOOK_CHECK_STAND_IN=$<TARGET_FILE:check_stand_in>;CHECKBOOK_BUILD_DIR=${CMAKE_BINARY_DIR}"
    TIMEOUT 600)
endforeach()
