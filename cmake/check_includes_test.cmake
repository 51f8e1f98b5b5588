# The include check against small planted trees: a clean one passes, and
# each rule fails on a tree that breaks it, naming the file.
# Run as: cmake -DCHECK=<check_includes.cmake> -DWORK=<scratch folder> -P check_includes_test.cmake
file(REMOVE_RECURSE ${WORK})

# A tree that keeps every rule, with `extra` lines added to `file`.
function(plant name file extra)
  set(root ${WORK}/${name})
  file(WRITE ${root}/src/bytes/bytes.h "#pragma once\n#include <cstdint>\n")
  file(WRITE ${root}/src/numbers/picture.h "#include \"bytes/bytes.h\"\n#include <string_view>\n")
  file(WRITE ${root}/src/records/reader.h "#include \"errors/error.h\"\n")
  file(WRITE ${root}/src/errors/error.h "#include \"platform/file_system.h\"\n")
  file(WRITE ${root}/src/platform/file_system.h "#include <cstddef>\n")
  file(WRITE ${root}/src/platform/posix/files.cc "#include <unistd.h>\n#include \"platform/file_system.h\"\n")
  file(WRITE ${root}/src/programs/main.cc "#include \"platform/posix/files.h\"\n#include \"listing/run.h\"\n")
  file(WRITE ${root}/src/listing/run.h "#include \"output/channel.h\"\n")
  file(WRITE ${root}/src/output/channel.h "#include \"records/reader.h\"\n")
  file(WRITE ${root}/src/output/channel_test.cc "#include <gtest/gtest.h>\n#include \"fakes/fake.h\"\n")
  file(WRITE ${root}/src/prn2pdf/paper.cc "#include <cairo.h>\n#include \"prn2pdf/paper.h\"\n")
  if(file)
    file(APPEND ${root}/src/${file} "${extra}\n")
  endif()
endfunction()

function(expect name outcome fault)
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${WORK}/${name} -P ${CHECK}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(outcome STREQUAL "passes" AND NOT status EQUAL 0)
    message(FATAL_ERROR "${name}: the check failed on a clean tree:\n${err}")
  endif()
  if(outcome STREQUAL "fails")
    if(status EQUAL 0)
      message(FATAL_ERROR "${name}: the check passed a tree that breaks its rule")
    endif()
    string(FIND "${err}" "${fault}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${name}: the failure does not name ${fault}:\n${err}")
    endif()
  endif()
endfunction()

plant(clean "" "")
expect(clean passes "")

plant(up numbers/picture.h "#include \"output/channel.h\"")
expect(up fails "numbers/picture.h: output/channel.h (points up or sideways)")

plant(sideways numbers/picture.h "#include \"records/reader.h\"")
expect(sideways fails "numbers/picture.h: records/reader.h (points up or sideways)")

plant(posix_layer listing/run.h "#include \"platform/posix/files.h\"")
expect(posix_layer fails "listing/run.h: platform/posix/files.h (only src/programs wires in a system layer)")

plant(windows_layer output/channel.h "#include \"platform/windows/console.h\"")
expect(windows_layer fails "output/channel.h: platform/windows/console.h (only src/programs")

plant(system_header output/channel.h "#include <sys/stat.h>")
expect(system_header fails "output/channel.h: <sys/stat.h> (system headers only")

plant(system_header_dot records/reader.h "  #  include <unistd.h>")
expect(system_header_dot fails "records/reader.h: <unistd.h> (system headers only")

plant(prn2pdf_listing prn2pdf/paper.cc "#include \"bytes/bytes.h\"")
expect(prn2pdf_listing fails "prn2pdf/paper.cc: bytes/bytes.h (prn2pdf and the listings")

plant(listing_prn2pdf output/channel.h "#include \"prn2pdf/paper.h\"")
expect(listing_prn2pdf fails "output/channel.h: prn2pdf/paper.h (prn2pdf and the listings")

plant(windows_test output/channel.h "#ifdef _WIN32")
expect(windows_test fails "output/channel.h: #ifdef _WIN32 (only src/programs and platform/windows")

plant(windows_test_in_programs programs/main.cc "#if defined(_WIN32)")
expect(windows_test_in_programs passes "")

file(REMOVE_RECURSE ${WORK})
message(STATUS "every planted violation fails the include check")
