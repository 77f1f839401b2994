# A program built for another platform is tested by the same test drivers as
# the native one: the Windows program under Wine, the ARM one under
# qemu-user. The drivers run on this machine: those of TEST_DRIVERS, or else
# those of a native build of the project inside this one, made with the
# host's compiler.
enable_testing()
include(${PROJECT_SOURCE_DIR}/cmake/planner-tests.cmake)
set(drivers ${TEST_DRIVERS})
if(NOT drivers)
    include(ExternalProject)
    ExternalProject_Add(host-tests
        SOURCE_DIR ${PROJECT_SOURCE_DIR}
        BINARY_DIR ${PROJECT_BINARY_DIR}/host
        CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release
                   -DCMAKE_COMPILE_WARNING_AS_ERROR=${CMAKE_COMPILE_WARNING_AS_ERROR}
                   -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
        BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target dialogue-test terminal-test
        INSTALL_COMMAND ""
        BUILD_ALWAYS TRUE)
    set(drivers ${PROJECT_BINARY_DIR}/host/tests)
endif()

if(WIN32)
    find_program(WINE wine REQUIRED)
    # A prefix of the build's own, made once for all tests, as creating it is
    # slow; Wine's menu builder stays out of the home folder.
    set(wineEnvironment
        WINEPREFIX=${PROJECT_BINARY_DIR}/wine-prefix
        WINEDEBUG=-all
        WINEDLLOVERRIDES=mscoree,mshtml,winemenubuilder.exe=d)
    # One Wine server for all tests: one that ends while a program starts,
    # as it does a moment after its last program, fails that program.
    find_program(WINESERVER wineserver REQUIRED)
    add_test(NAME wine-setup
        COMMAND ${CMAKE_COMMAND} -DWINE=${WINE} -DWINESERVER=${WINESERVER}
                -DLOG=${PROJECT_BINARY_DIR}/wine-setup.log
                -P ${PROJECT_SOURCE_DIR}/cmake/wine-setup.cmake)
    add_test(NAME wine-server-end COMMAND ${WINESERVER} --kill)
    set_tests_properties(wine-setup PROPERTIES FIXTURES_SETUP wine)
    set_tests_properties(wine-server-end PROPERTIES FIXTURES_CLEANUP wine)
    set_tests_properties(wine-setup wine-server-end PROPERTIES ENVIRONMENT "${wineEnvironment}")
    find_program(ENV_COMMAND env REQUIRED)
    set(runner ${ENV_COMMAND} ${wineEnvironment} ${WINE})

    # Events that a terminal cannot send, written into the program's console
    # by a driver that shares it, which also closes the program's console
    # input at the pause.
    # It also checks the program's fill of the screen, on a screen buffer of
    # its own, as Wine's console always takes the terminal's sequences.
    add_executable(console-driver ${PROJECT_SOURCE_DIR}/tests/console_driver.cpp
        ${PROJECT_SOURCE_DIR}/src/console_fill_windows.cpp)
    target_include_directories(console-driver PRIVATE
        ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests/harness)
    target_compile_features(console-driver PRIVATE cxx_std_17)
    target_link_options(console-driver PRIVATE -municode -static)
    target_link_libraries(console-driver PRIVATE planner-warnings)
    set(fixture FIXTURES_REQUIRED wine)
else()
    set(runner ${CMAKE_CROSSCOMPILING_EMULATOR})
    set(fixture)
endif()

# The unit tests all in one process: a process is slow to start under Wine.
add_test(NAME unit-tests COMMAND ${runner} $<TARGET_FILE:unit-tests>)
if(fixture)
    set_tests_properties(unit-tests PROPERTIES ${fixture})
endif()

set(programCommand ${PROJECT_BINARY_DIR}/program-command.txt)
writeProgramCommand(${programCommand} ${runner})
foreach(driver dialogue-test terminal-test)
    addImportedDriverTests(${drivers} ${programCommand} ${driver} PROPERTIES ${fixture})
endforeach()
