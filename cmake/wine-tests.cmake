# The Windows program is tested under Wine by the same test drivers as the
# native one. The drivers run on this machine, so a native build of the
# project inside this one makes them with the host's compiler.
include(ExternalProject)
ExternalProject_Add(host-tests
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${PROJECT_BINARY_DIR}/host
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release
               -DCMAKE_COMPILE_WARNING_AS_ERROR=${CMAKE_COMPILE_WARNING_AS_ERROR}
    BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target dialogue-test terminal-test
    INSTALL_COMMAND ""
    BUILD_ALWAYS TRUE)

find_program(WINE wine REQUIRED)
enable_testing()

# A prefix of the build's own; creating it is slow, so it is made once for all tests.
set(wineEnvironment
    WINEPREFIX=${PROJECT_BINARY_DIR}/wine-prefix
    WINEDEBUG=-all
    WINEDLLOVERRIDES=mscoree,mshtml=)
add_test(NAME wine-prefix COMMAND ${WINE} wineboot --init)
set_tests_properties(wine-prefix PROPERTIES FIXTURES_SETUP wine)

set(hostTests ${PROJECT_BINARY_DIR}/host/tests)
add_test(NAME dialogue
    COMMAND ${hostTests}/dialogue-test --crlf ${WINE} $<TARGET_FILE:investment-planner>)
# The POSIX terminal's own modes and signals are not the Windows program's affair.
add_test(NAME terminal
    COMMAND ${hostTests}/terminal-test --gtest_filter=Console.*:*/ConsoleKeyAtThePause.* ${WINE} $<TARGET_FILE:investment-planner>)
set_tests_properties(dialogue terminal PROPERTIES FIXTURES_REQUIRED wine)
set_tests_properties(wine-prefix dialogue terminal PROPERTIES ENVIRONMENT "${wineEnvironment}")
