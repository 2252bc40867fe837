# Fuzz targets of the native parsers (native/fuzz/). Each target is one source file with a
# libFuzzer entry point that calls only the program's own code.
#
# With KILU_FUZZ (build-fuzz/, clang) they are libFuzzer programs for `make fuzz`. In every
# other build with tests, each is linked instead with a small driver that runs it once over
# the committed corpus and every input that ever failed, as an ordinary test: that needs no
# libFuzzer and no particular compiler.

set(KILU_FUZZ_TARGETS url links_route external_url sealed_store recovery_record bridge_arguments second_launch
    minisign_signature minisign_key update_feed)
set(KILU_FUZZ_DIR "${PROJECT_SOURCE_DIR}/native/fuzz")

if(KILU_FUZZ)
    set(_kilu_fuzzers)
    foreach(target IN LISTS KILU_FUZZ_TARGETS)
        add_executable(kilu_fuzz_${target} "${KILU_FUZZ_DIR}/${target}_fuzz.cc")
        target_link_libraries(kilu_fuzz_${target} PRIVATE kilu_core)
        target_link_options(kilu_fuzz_${target} PRIVATE -fsanitize=fuzzer)
        list(APPEND _kilu_fuzzers kilu_fuzz_${target})
    endforeach()
    add_custom_target(fuzz DEPENDS ${_kilu_fuzzers})
elseif(KILU_BUILD_TESTS)
    add_library(kilu_fuzz_replay_main OBJECT "${KILU_FUZZ_DIR}/replay_main.cc")
    foreach(target IN LISTS KILU_FUZZ_TARGETS)
        add_executable(kilu_fuzz_replay_${target} "${KILU_FUZZ_DIR}/${target}_fuzz.cc" $<TARGET_OBJECTS:kilu_fuzz_replay_main>)
        target_link_libraries(kilu_fuzz_replay_${target} PRIVATE kilu_core)
        add_test(NAME fuzz_replay_${target}
            COMMAND kilu_fuzz_replay_${target} "${KILU_FUZZ_DIR}/corpus/${target}" "${KILU_FUZZ_DIR}/crashes/${target}")
        set_tests_properties(fuzz_replay_${target} PROPERTIES TIMEOUT 120)
    endforeach()
endif()
