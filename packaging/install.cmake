# What an installation holds besides the programs: every manual page of
# man/, the README with the sample register, and what a Debian package must
# carry (the copyright file and the Debian changelog). `cmake --install` and
# the package install the same files.

set(checkbook_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/checkbook-listings)
find_program(CHECKBOOK_GZIP gzip REQUIRED)
set(checkbook_compressed)

# A compressed copy made at build time, as Debian compresses: best
# compression, no name and no time stamp, so the bytes depend on the text alone.
function(checkbook_gzipped source output)
  string(REGEX REPLACE "\\.gz$" "" plain ${output})
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${plain}
    COMMAND ${CHECKBOOK_GZIP} -9nf ${plain}
    DEPENDS ${source}
    VERBATIM)
  set(checkbook_compressed ${checkbook_compressed} ${output} PARENT_SCOPE)
endfunction()

# The manual pages. A page whose NAME line names more than one program
# (KORVAT.1: "KORVAT, TEST \- ...") gets, for each other name, a page of
# that name which includes it, so that `man TEST` finds it before the
# shell's test(1).
file(GLOB checkbook_pages CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/man/*.[1-9])
foreach(page ${checkbook_pages})
  get_filename_component(name ${page} NAME)
  get_filename_component(stem ${page} NAME_WLE)
  string(REGEX REPLACE "^.*\\." "" section ${name})
  set(section_dir ${CMAKE_BINARY_DIR}/man/man${section})
  checkbook_gzipped(${page} ${section_dir}/${name}.gz)
  set(installed ${section_dir}/${name}.gz)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${page})
  file(READ ${page} text)
  if(text MATCHES "\n\\.SH NAME\n([^\n]*) \\\\- ")
    string(REPLACE "," ";" names "${CMAKE_MATCH_1}")
    foreach(alias ${names})
      string(STRIP "${alias}" alias)
      if(NOT alias STREQUAL stem)
        file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/man/sources/${alias}.${section}
             CONTENT ".so man${section}/${name}\n")
        checkbook_gzipped(${CMAKE_BINARY_DIR}/man/sources/${alias}.${section}
                          ${section_dir}/${alias}.${section}.gz)
        list(APPEND installed ${section_dir}/${alias}.${section}.gz)
      endif()
    endforeach()
  endif()
  install(FILES ${installed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()

# The copyright file in Debian's machine-readable form, from LICENSE.
file(READ ${CMAKE_SOURCE_DIR}/LICENSE license)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/LICENSE)
if(NOT license MATCHES "\nCopyright \\(c\\) ([^\n]*)\n\n(.*[^\n])\n*$")
  message(FATAL_ERROR "LICENSE: no copyright line followed by the licence text")
endif()
set(CHECKBOOK_COPYRIGHT "${CMAKE_MATCH_1}")
string(REPLACE "\n\n" "\n.\n" CHECKBOOK_LICENSE_TEXT "${CMAKE_MATCH_2}")
string(REPLACE "\n" "\n " CHECKBOOK_LICENSE_TEXT " ${CHECKBOOK_LICENSE_TEXT}")
configure_file(${CMAKE_SOURCE_DIR}/packaging/copyright.in ${CMAKE_BINARY_DIR}/doc/copyright @ONLY)

checkbook_gzipped(${CMAKE_SOURCE_DIR}/packaging/changelog ${CMAKE_BINARY_DIR}/doc/changelog.Debian.gz)
add_custom_target(checkbook_compressed ALL DEPENDS ${checkbook_compressed})

install(FILES README.md ${CMAKE_BINARY_DIR}/doc/copyright DESTINATION ${checkbook_doc_dir})
# What only the Debian package holds: `cmake --install` leaves it out, CPack
# asks for it by its component.
install(FILES ${CMAKE_BINARY_DIR}/doc/changelog.Debian.gz DESTINATION ${checkbook_doc_dir}
        COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME checkbook-listings COMPONENT debian EXCLUDE_FROM_ALL)
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};ALL;/"
                                 "${CMAKE_BINARY_DIR};${PROJECT_NAME};debian;/")
# CHECK.EXE keeps its execute bit: copied with cp -p it is ready to run.
install(DIRECTORY examples/ DESTINATION ${checkbook_doc_dir}/examples USE_SOURCE_PERMISSIONS)

# A stripped installation (the package, `cmake --install --strip`) also
# loses the compilers' .comment notes, as Debian strips. Deferred to the end
# of the configuration so that it sees every program installed before it.
string(CONFIGURE [[
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(file ${CMAKE_INSTALL_MANIFEST_FILES})
      set(file "$ENV{DESTDIR}${file}")
      file(READ "${file}" magic LIMIT 4 HEX)
      if(magic STREQUAL "7f454c46")
        execute_process(COMMAND "@CMAKE_OBJCOPY@" --remove-section=.comment "${file}"
                        COMMAND_ERROR_IS_FATAL ANY)
      endif()
    endforeach()
  endif()
]] checkbook_strip_notes @ONLY)
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL install CODE "${checkbook_strip_notes}")
