/*
 * Compares terminal modes, recognises the pause's and sets them for another process. The setter
 * works through /proc, so the process must still exist with descriptor 0 open on its terminal.
 */
#include "modes.hpp"

#include "proc.hpp"

#include <ios>
#include <sstream>
#include <string>

#include <fcntl.h>

testing::AssertionResult sameModes(const termios& a, const termios& b)
{
    std::ostringstream differences;
    differences << std::hex << std::showbase;
    const auto compare = [&differences](const std::string& field, unsigned long first,
                                        unsigned long second) {
        if (first != second) {
            differences << "; " << field << ' ' << first << " and " << second;
        }
    };
    compare("c_iflag", a.c_iflag, b.c_iflag);
    compare("c_oflag", a.c_oflag, b.c_oflag);
    compare("c_cflag", a.c_cflag, b.c_cflag);
    compare("c_lflag", a.c_lflag, b.c_lflag);
    compare("c_line", a.c_line, b.c_line);
    for (std::size_t index = 0; index < NCCS; ++index) {
        // The index prints in decimal, while the values, widened to unsigned long, print as hex
        // numbers: byte 3 shows as 0x3.
        compare("c_cc[" + std::to_string(index) + "]", a.c_cc[index], b.c_cc[index]);
    }
    compare("the input speed", cfgetispeed(&a), cfgetispeed(&b));
    compare("the output speed", cfgetospeed(&a), cfgetospeed(&b));
    // The position is still 0 only if no field differed, as the hex manipulators write no
    // characters.
    if (differences.tellp() == 0) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "the modes differ" << differences.str();
}

bool pauseModesIn(const termios& modes)
{
    // Both flags must be off: with only ICANON cleared, the masked value is still ECHO, not 0.
    return (modes.c_lflag & (ICANON | ECHO)) == 0;
}

testing::AssertionResult setModes(pid_t pid, const termios& modes)
{
    const int terminal = open(descriptorPath(pid, 0).c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    // A failed open skips tcsetattr. TCSANOW applies the modes at once and keeps input already
    // typed.
    const bool set = terminal >= 0 && tcsetattr(terminal, TCSANOW, &modes) == 0;
    if (terminal >= 0) {
        close(terminal);
    }
    if (!set) {
        return testing::AssertionFailure() << "could not set the terminal's modes";
    }
    return testing::AssertionSuccess();
}
