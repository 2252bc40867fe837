# The keychain over the desktop's Secret Service (libsecret), and its tests against a real
# keyring daemon. Included once kilu_platform_gtk and the test set-up exist.

pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)

target_sources(kilu_platform_gtk PRIVATE native/platform/gtk/libsecret_keychain.cc)
target_link_libraries(kilu_platform_gtk PRIVATE PkgConfig::LIBSECRET)

if(KILU_BUILD_TESTS)
    # The tests look at the keyring through libsecret themselves, so they link it directly.
    add_executable(kilu_keychain_tests native/tests/keychain_libsecret_test.cc)
    target_link_libraries(kilu_keychain_tests PRIVATE kilu_platform_gtk PkgConfig::LIBSECRET GTest::gtest_main)
    # One run of the whole binary inside a private D-Bus session with a throwaway keyring, so
    # the user's own keyring is never read or changed.
    add_test(NAME keychain_libsecret
        COMMAND ${PROJECT_SOURCE_DIR}/scripts/with-secret-service.sh $<TARGET_FILE:kilu_keychain_tests>)
    # An unlock prompt that somehow found a screen would wait for an answer forever; the
    # limit turns that into a failure instead of a stalled run.
    set_tests_properties(keychain_libsecret PROPERTIES TIMEOUT 120)
endif()
