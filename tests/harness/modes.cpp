/*
 * Compares and sets a terminal's modes, reaching another process's terminal by opening its
 * standard input anew through /proc.
 */
#include "modes.hpp"

#include "proc.hpp"

#include <cstring>

#include <fcntl.h>

bool sameModes(const termios& a, const termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

bool pauseModesIn(const termios& modes)
{
    // Either bit alone makes this false.
    return (modes.c_lflag & (ICANON | ECHO)) == 0;
}

testing::AssertionResult setModes(pid_t pid, const termios& modes)
{
    // O_NOCTTY keeps the opened terminal from becoming this process's controlling one.
    const int terminal = open(descriptorPath(pid, 0).c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    const bool set = terminal >= 0 && tcsetattr(terminal, TCSANOW, &modes) == 0;
    if (terminal >= 0) {
        close(terminal);
    }
    if (!set) {
        return testing::AssertionFailure() << "could not set the terminal's modes";
    }
    return testing::AssertionSuccess();
}
