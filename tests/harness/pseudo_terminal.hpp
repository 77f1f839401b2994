#pragma once

#include <string>

// A pseudo-terminal of the test's own, of the screen's size: its master
// side, which this process types at and reads as a terminal's window does,
// and the name of its other side, for a program to open. No child gets the
// master side, so once this process closes it, the terminal is hung up.
class PseudoTerminal {
public:
    PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;
    ~PseudoTerminal();

    [[nodiscard]] bool opened() const { return master >= 0; }

    // Closes the master side, as when the terminal's window is closed.
    void close();

    static constexpr unsigned short rows = 24;
    static constexpr unsigned short columns = 80;

    int master = -1;
    std::string name;  // of the other side
};
