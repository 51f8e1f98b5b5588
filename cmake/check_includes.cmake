# Fails when an include breaks the layering the README promises:
#  - an include that points up the layers or sideways;
#  - platform/posix (or platform/windows) included by anything but the
#    composition root (src/programs) and that system layer itself;
#  - a system header (a bracketed name with a dot or a slash, such as
#    <unistd.h> or <sys/stat.h>; the C++ library's names have neither)
#    outside the system layers, except in the unit tests beside the code;
#  - prn2pdf including anything of the listings, or the listings anything
#    of prn2pdf;
#  - a test for _WIN32 outside src/programs and platform/windows: the build
#    picks the platform, the services never ask.
# Run as: cmake -DSOURCE_DIR=<top> -P check_includes.cmake
# numbers and records stand side by side: neither includes the other.
set(rank_bytes -1)
set(rank_platform 0)
set(rank_errors 1)
set(rank_numbers 2)
set(rank_records 2)
set(rank_output 3)
set(rank_lifecycle 4)
set(rank_listing 5)
set(rank_programs 6)
set(system_layers "^platform/(posix|windows)/")

file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR}/src ${SOURCE_DIR}/src/*.h ${SOURCE_DIR}/src/*.cc)
list(SORT sources)
set(faults "")
foreach(source ${sources})
  string(REGEX MATCH "^[a-z_0-9]+" folder ${source})
  if(NOT source MATCHES "^(programs|platform/windows)/")
    file(STRINGS ${SOURCE_DIR}/src/${source} windows_tests REGEX "_WIN32")
    foreach(line ${windows_tests})
      list(APPEND faults "${source}: ${line} (only src/programs and platform/windows ask for Windows)")
    endforeach()
  endif()
  file(STRINGS ${SOURCE_DIR}/src/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(line ${includes})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"].*" "\\1" included "${line}")
    if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*<")
      if(included MATCHES "[./]" AND NOT source MATCHES "${system_layers}" AND NOT source MATCHES "_test\\.cc$"
         AND NOT folder STREQUAL "prn2pdf")
        list(APPEND faults "${source}: <${included}> (system headers only in platform/posix and platform/windows)")
      endif()
      continue()
    endif()
    string(REGEX MATCH "^[a-z_0-9]+" target ${included})
    if(folder STREQUAL "prn2pdf" OR target STREQUAL "prn2pdf")
      if(NOT folder STREQUAL target AND (DEFINED rank_${target} OR target STREQUAL "prn2pdf"))
        list(APPEND faults "${source}: ${included} (prn2pdf and the listings include nothing of each other)")
      endif()
      continue()
    endif()
    if(NOT DEFINED rank_${folder} OR NOT DEFINED rank_${target})
      continue()  # test support from tests/
    endif()
    if(included MATCHES "${system_layers}" AND NOT source MATCHES "^programs/"
       AND NOT source MATCHES "^platform/(posix|windows)/")
      list(APPEND faults "${source}: ${included} (only src/programs wires in a system layer)")
    elseif(NOT target STREQUAL folder AND NOT rank_${target} LESS rank_${folder})
      list(APPEND faults "${source}: ${included} (points up or sideways)")
    endif()
  endforeach()
endforeach()
if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "Includes against the layers:\n  ${text}")
endif()
list(LENGTH sources count)
message(STATUS "${count} files, every include points down")
