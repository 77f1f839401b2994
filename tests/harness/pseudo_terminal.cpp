#include "pseudo_terminal.hpp"

#include <cstdlib>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

// Opened as POSIX has it, but named with ptsname_r, as tests open terminals
// from several threads at once.
PseudoTerminal::PseudoTerminal()
{
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char path[64] = {};
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 ||
        ptsname_r(master, path, sizeof path) != 0) {
        close();
        return;
    }
    name = path;
    const winsize size{rows, columns, 0, 0};
    ioctl(master, TIOCSWINSZ, &size);
    // As a terminal emulator sets it in a UTF-8 locale.
    termios modes{};
    if (tcgetattr(master, &modes) == 0) {
        modes.c_iflag |= IUTF8;
        tcsetattr(master, TCSANOW, &modes);
    }
}

PseudoTerminal::~PseudoTerminal()
{
    close();
}

void PseudoTerminal::close()
{
    if (master >= 0) {
        ::close(master);
        master = -1;
    }
}
