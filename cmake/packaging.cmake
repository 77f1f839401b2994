# What `cmake --install` puts in place and `cpack` packs: a Debian package of
# the POSIX program, or a zip of the Windows one. Packages are written into
# the build folder.
set(CPACK_PACKAGE_VENDOR "the Investment Planner developers")
set(CPACK_PACKAGE_CONTACT "Investment Planner developers <dev@investment-planner.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})
set(CPACK_STRIP_FILES ON)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/package-modes.cmake)

if(WIN32)
    # Text files for Notepad: CRLF line ends and a name it opens. The README
    # is the users' own; the developers' stays with the sources.
    configure_file(doc/windows-readme.txt.in README.txt @ONLY NEWLINE_STYLE CRLF)
    configure_file(LICENSE LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
    install(TARGETS investment-planner RUNTIME DESTINATION .)
    install(FILES ${PROJECT_BINARY_DIR}/README.txt ${PROJECT_BINARY_DIR}/LICENSE.txt
        DESTINATION .)
    set(CPACK_GENERATOR ZIP)
else()
    include(GNUInstallDirs)
    set(docDir ${CMAKE_INSTALL_DATAROOTDIR}/doc/${PROJECT_NAME})

    # The manual page's header: the version, and the day of the build, which
    # SOURCE_DATE_EPOCH fixes.
    string(TIMESTAMP MANUAL_DATE "%Y-%m-%d" UTC)
    configure_file(doc/investment-planner.1.in investment-planner.1 @ONLY)

    # gzip -n leaves out the name and time stamp, so the output depends on
    # the text alone.
    set(compressed ${PROJECT_BINARY_DIR}/compressed)
    foreach(file ${PROJECT_BINARY_DIR}/investment-planner.1 ${PROJECT_SOURCE_DIR}/doc/changelog)
        get_filename_component(name ${file} NAME)
        add_custom_command(OUTPUT ${compressed}/${name}.gz
            COMMAND ${CMAKE_COMMAND} -E copy ${file} ${compressed}/${name}
            COMMAND gzip -9nf ${compressed}/${name}
            DEPENDS ${file}
            VERBATIM)
    endforeach()
    add_custom_target(compressed-docs ALL
        DEPENDS ${compressed}/investment-planner.1.gz ${compressed}/changelog.gz)
    # Whoever builds the program alone can install and package it too.
    add_dependencies(investment-planner compressed-docs)

    install(TARGETS investment-planner)
    install(FILES ${compressed}/investment-planner.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES ${compressed}/changelog.gz doc/copyright DESTINATION ${docDir})

    set(CPACK_GENERATOR DEB)
    set(CPACK_PACKAGE_DESCRIPTION [[
investment-planner greets you as your friendly Investment Planner and walks
through two screens at the terminal. The sum screen asks for two whole numbers
and shows their exact sum; after a key press the terminal is cleared, and the
balance screen asks for a bank balance and a deposit and shows the new
balance as a dollar amount with two decimals.
.
Entries that are not numbers are explained and asked for again; with input
from a file or a pipe, the program neither waits nor clears.]])
    set(CPACK_DEBIAN_PACKAGE_SECTION utils)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

# The source release, one archive of the sources under
# investment-planner-VERSION/. scripts/check-release makes it from a tree of
# the tracked files alone.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION})
set(CPACK_SOURCE_IGNORE_FILES "^${PROJECT_SOURCE_DIR}/[.]git/" "^${PROJECT_SOURCE_DIR}/build/")

include(CPack)
