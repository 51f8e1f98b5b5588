# What an installation holds besides the programs: every manual page of
# man/ (with the version and date of debian/changelog), the README with the
# sample register, the copyright file and prn2pdf's bash completion.
# `cmake --install` installs them all; the Debian package's two binary
# packages take their parts of it (debian/*.install).

set(checkbook_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/checkbook-listings)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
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
# The source pages leave the date and the version of their .TH line empty
# ("" "checkbook listings"); the built ones take them from the changelog.
file(GLOB checkbook_pages CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/man/*.[1-9])
if(NOT CHECKBOOK_PRN2PDF)
  list(FILTER checkbook_pages EXCLUDE REGEX "/prn2pdf\\.[1-9]$")
endif()
foreach(page ${checkbook_pages})
  get_filename_component(name ${page} NAME)
  get_filename_component(stem ${page} NAME_WLE)
  string(REGEX REPLACE "^.*\\." "" section ${name})
  set(section_dir ${CMAKE_BINARY_DIR}/man/man${section})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${page})
  file(READ ${page} text)
  string(REGEX REPLACE "(^|\n)\\.TH ([^ \n]+) ([1-9]) \"\" \"checkbook listings\""
         "\\1.TH \\2 \\3 ${CHECKBOOK_DATE} \"checkbook-listings ${CHECKBOOK_VERSION}\"" dated "${text}")
  if(dated STREQUAL text)
    message(FATAL_ERROR "${page}: no line .TH NAME SECTION \"\" \"checkbook listings\" to date")
  endif()
  # Written anew only when it changes, so that a new configuration
  # compresses nothing again.
  file(WRITE ${CMAKE_BINARY_DIR}/man/dated/${name}.new "${dated}")
  configure_file(${CMAKE_BINARY_DIR}/man/dated/${name}.new ${CMAKE_BINARY_DIR}/man/dated/${name} COPYONLY)
  checkbook_gzipped(${CMAKE_BINARY_DIR}/man/dated/${name} ${section_dir}/${name}.gz)
  set(installed ${section_dir}/${name}.gz)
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

if(CHECKBOOK_PRN2PDF)
  install(FILES packaging/prn2pdf.bash-completion DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
          RENAME prn2pdf)
endif()
add_custom_target(checkbook_compressed ALL DEPENDS ${checkbook_compressed})

install(FILES README.md debian/copyright DESTINATION ${checkbook_doc_dir})
# CHECK.EXE keeps its execute bit: copied with cp -p it is ready to run.
# Every mode is set here, not taken from the checkout, whose modes follow
# the umask of whoever made it.
install(DIRECTORY examples/ DESTINATION ${checkbook_doc_dir}/examples
        FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
        DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE
        PATTERN CHECK.EXE
        PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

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
