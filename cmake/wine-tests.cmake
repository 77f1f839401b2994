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
    WINEDLLOVERRIDES=mscoree,mshtml=\;winemenubuilder.exe=d)
add_test(NAME wine-prefix COMMAND ${WINE} wineboot --init)
set_tests_properties(wine-prefix PROPERTIES FIXTURES_SETUP wine)

set(hostTests ${PROJECT_BINARY_DIR}/host/tests)
add_test(NAME dialogue
    COMMAND ${hostTests}/dialogue-test --crlf ${WINE} $<TARGET_FILE:investment-planner>)
add_test(NAME terminal
    COMMAND ${hostTests}/terminal-test --gtest_filter=-WindowsConsoleEvents.* --crlf
            ${WINE} $<TARGET_FILE:investment-planner>)

# Events that a terminal cannot send, written into the program's console by a
# driver that shares it.
add_executable(console-driver ${PROJECT_SOURCE_DIR}/tests/console_driver.cpp)
target_compile_features(console-driver PRIVATE cxx_std_17)
target_link_options(console-driver PRIVATE -municode -static)
target_link_libraries(console-driver PRIVATE planner-warnings)
add_test(NAME console-events
    COMMAND ${hostTests}/terminal-test --gtest_filter=WindowsConsoleEvents.* --crlf
            ${WINE} $<TARGET_FILE:console-driver> $<TARGET_FILE:investment-planner>)

set(wineTests dialogue terminal console-events)
set_tests_properties(${wineTests} PROPERTIES FIXTURES_REQUIRED wine)
set_tests_properties(wine-prefix ${wineTests} PROPERTIES ENVIRONMENT "${wineEnvironment}")
