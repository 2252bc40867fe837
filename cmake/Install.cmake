# `cmake --install`: the program and its desktop entry, which registers it as the handler of
# kilu-client: links. The entry names the installed program by its full path, worked out when
# the install runs, so `cmake --install <build> --prefix <dir>` gives an entry for <dir>.

include(GNUInstallDirs)

install(TARGETS kilu-clients-desktop RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(KILU_DESKTOP_ENTRY_TEMPLATE "${PROJECT_SOURCE_DIR}/packaging/linux/app.desktop.in")
install(CODE "
    set(_prefix \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
    if(IS_ABSOLUTE \"${CMAKE_INSTALL_BINDIR}\")
        set(KILU_PROGRAM_PATH \"${CMAKE_INSTALL_BINDIR}/kilu-clients-desktop\")
    else()
        set(KILU_PROGRAM_PATH \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/kilu-clients-desktop\")
    endif()
    set(KILU_PRODUCT_NAME \"Kilu Rezurod\")
    set(KILU_APP_ID \"${KILU_APP_ID}\")
    set(_entry \"\${_prefix}/${CMAKE_INSTALL_DATADIR}/applications/${KILU_APP_ID}.desktop\")
    message(STATUS \"Installing: \${_entry}\")
    configure_file(\"${KILU_DESKTOP_ENTRY_TEMPLATE}\" \"\${_entry}\" @ONLY)
    # Refresh the desktop's handler cache when the tool is there; the entry works without it.
    find_program(_update_database update-desktop-database)
    if(_update_database)
        execute_process(COMMAND \${_update_database} -q \"\${_prefix}/${CMAKE_INSTALL_DATADIR}/applications\")
    endif()
")

if(KILU_BUILD_TESTS)
    # Installs into a throwaway prefix and asks the desktop's own tools whether the entry is
    # valid and makes this program the handler of kilu-client: links.
    add_test(NAME desktop_entry COMMAND ${PROJECT_SOURCE_DIR}/scripts/check-desktop-entry.sh ${PROJECT_BINARY_DIR} ${KILU_APP_ID})
endif()
