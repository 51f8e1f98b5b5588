# The Windows package: cmake --workflow --preset windows-package makes
# checkbook-listings-VERSION-win64.zip with the three programs, README.txt
# and LICENSE.txt with CR LF line ends, and the sample register with a
# Windows stand-in CHECK.EXE.
add_executable(check_example packaging/windows/check_example.cc)
set_target_properties(check_example PROPERTIES OUTPUT_NAME CHECK SUFFIX .EXE
                      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/example)

# Text files in the Windows form, made at configure time.
function(checkbook_crlf source output)
  file(READ ${source} text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${output} "${text}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
endfunction()
checkbook_crlf(${CMAKE_SOURCE_DIR}/packaging/windows/README.txt ${CMAKE_BINARY_DIR}/package/README.txt)
checkbook_crlf(${CMAKE_SOURCE_DIR}/LICENSE ${CMAKE_BINARY_DIR}/package/LICENSE.txt)

install(TARGETS KORVAT TEST MELDUN RUNTIME DESTINATION .)
install(FILES ${CMAKE_BINARY_DIR}/package/README.txt ${CMAKE_BINARY_DIR}/package/LICENSE.txt DESTINATION .)
install(FILES examples/check.dat examples/deposit.dat DESTINATION examples)
install(TARGETS check_example RUNTIME DESTINATION examples)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME checkbook-listings)
set(CPACK_PACKAGE_FILE_NAME checkbook-listings-${PROJECT_VERSION}-win64)
set(CPACK_STRIP_FILES ON)
include(CPack)
