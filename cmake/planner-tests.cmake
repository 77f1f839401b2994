# What the tests of the native build and of a build for another platform
# share: the unit tests, built for the platform the program is built for, and
# the registration of the drivers that run the program as a user does.

# The system's GoogleTest is built for this machine and its C++ library; a
# build with another library (clang's libc++) or for another platform builds
# it from Debian's sources instead.
if(CMAKE_CROSSCOMPILING)
    set(googletestDefault /usr/src/googletest)
endif()
set(GOOGLETEST_SOURCES "${googletestDefault}" CACHE PATH
    "GoogleTest's sources, built with the project instead of the system's")
if(GOOGLETEST_SOURCES)
    set(INSTALL_GTEST OFF)
    add_subdirectory(${GOOGLETEST_SOURCES} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    if(WIN32)
        # MinGW-w64's win32 threading has no std::mutex, which GoogleTest's
        # own Notification takes: it gets one made of a Win32 event.
        target_compile_definitions(gtest PUBLIC GTEST_HAS_NOTIFICATION_=1)
        target_compile_options(gtest PUBLIC
            -include ${PROJECT_SOURCE_DIR}/tests/harness/notification_windows.hpp)
    endif()
else()
    find_package(GTest REQUIRED)
endif()
include(GoogleTest)

set(testSources ${PROJECT_SOURCE_DIR}/tests)
add_executable(unit-tests ${testSources}/calculations_test.cpp ${testSources}/entry_test.cpp
    ${testSources}/key_test.cpp)
target_include_directories(unit-tests PRIVATE ${testSources}/harness)
target_link_libraries(unit-tests PRIVATE planner-core planner-warnings GTest::gtest_main)
if(WIN32)
    # The .exe runs under Wine on its own, as the program does.
    target_link_options(unit-tests PRIVATE -static)
endif()

# The command that starts the program under test, for the drivers that run
# it as a user does: what runs it where it needs that (Wine, qemu-user), then
# the program, a word on each line of the file.
function(writeProgramCommand file)
    set(words ${ARGN} $<TARGET_FILE:investment-planner>)
    list(JOIN words "\n" command)
    file(GENERATE OUTPUT ${file} CONTENT "${command}\n")
endfunction()

# Each case of a driver as a test of its own, named without GoogleTest's
# " # GetParam() = " suffix; the driver reads the program's command from the
# file, and the arguments after the file go to gtest_discover_tests.
function(addDriverTests driver commandFile)
    cmake_parse_arguments(PARSE_ARGV 2 driver "" "" "PROPERTIES")
    gtest_discover_tests(${driver} NO_PRETTY_VALUES ${driver_UNPARSED_ARGUMENTS}
        PROPERTIES ENVIRONMENT PLANNER_COMMAND_FILE=${commandFile} ${driver_PROPERTIES})
endfunction()

# The drivers run on this machine and only start the program, so one build of
# them serves every build of the program: TEST_DRIVERS names the folder of
# another build's drivers, which this build's tests then run instead of
# building their own. Their cases are listed when the tests run, as the
# drivers may be built after this build is configured.
set(TEST_DRIVERS "" CACHE PATH "The test drivers of another build of this source, to run here")
function(addImportedDriverTests folder commandFile driver)
    add_executable(${driver} IMPORTED)
    # They are this machine's own, to be run without an emulator.
    set_target_properties(${driver} PROPERTIES
        IMPORTED_LOCATION ${folder}/${driver} CROSSCOMPILING_EMULATOR "")
    addDriverTests(${driver} ${commandFile} DISCOVERY_MODE PRE_TEST ${ARGN})
endfunction()
