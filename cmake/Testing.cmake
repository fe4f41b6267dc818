# Test programs run under Wine through the cross-compiling emulator. Every test suite of a
# program becomes one ctest test named Program.Suite, so ./test.sh -R Suite picks it out.
enable_testing()

function(lirabelle_add_gtest target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} test_main deps::gtest)
  set(suites)
  foreach(src ${ARG_SOURCES})
    file(STRINGS ${src} lines REGEX "^(TEST|TEST_F|TEST_P|TYPED_TEST)\\([A-Za-z0-9_]+")
    foreach(line ${lines})
      string(REGEX MATCH "^([A-Z_]+)\\(([A-Za-z0-9_]+)" _ "${line}")
      set(pattern "${CMAKE_MATCH_2}.*")
      if(CMAKE_MATCH_1 STREQUAL "TEST_P")
        set(pattern "*/${CMAKE_MATCH_2}.*")
      elseif(CMAKE_MATCH_1 STREQUAL "TYPED_TEST")
        set(pattern "${CMAKE_MATCH_2}/*.*")
      endif()
      list(APPEND suites "${CMAKE_MATCH_2}|${pattern}")
    endforeach()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${src})
  endforeach()
  list(REMOVE_DUPLICATES suites)
  foreach(entry ${suites})
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 suite)
    list(GET parts 1 pattern)
    add_test(NAME ${target}.${suite} COMMAND ${target} --gtest_filter=${pattern}
             WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    # The program must report that it finished its tests (see scripts/wine-exec.sh).
    set_tests_properties(${target}.${suite} PROPERTIES ENVIRONMENT LIRABELLE_CHECK_FINISHED=1)
  endforeach()
endfunction()

# The test hears what Wine played: ALSA's default device writes its output to the WAVE file
# (16-bit stereo at 44100 Hz, converted by a plug) over the null device; LIRABELLE_SOUND_CAPTURE
# names the file. Every device open starts the file anew. Appended, so the test keeps the
# finish check every test program has.
function(lirabelle_capture_sound test capture_file)
  set(config ${capture_file}.asound.conf)
  file(WRITE ${config} "</usr/share/alsa/alsa.conf>
pcm.!default {
  type plug
  slave {
    pcm { type file slave.pcm { type null } file \"${capture_file}\" format \"wav\" }
    format S16_LE
    rate 44100
    channels 2
  }
}
")
  set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT
    "ALSA_CONFIG_PATH=${config}" "LIRABELLE_SOUND_CAPTURE=${capture_file}")
endfunction()
