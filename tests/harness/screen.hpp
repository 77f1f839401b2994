#pragma once

#include <string>
#include <vector>

// Just enough of a VT100 to see what a person sees: text, line ends, cursor
// moves and erasing. Wine's console, for one, draws with cursor moves rather
// than plain text. Sequences it does not know change nothing.
class Screen {
public:
    Screen(int rows, int columns);

    void feed(const std::string& bytes);

    // The rows top to bottom, each padded with blanks to the full width.
    [[nodiscard]] std::string text() const;
    [[nodiscard]] std::string row(int index) const;

private:
    void put(char character);
    void lineFeed();
    void control(const std::string& sequence);

    int columns;
    std::vector<std::string> rows;
    int cursorRow = 0;
    int cursorColumn = 0;
    std::string escape;  // an escape sequence not yet complete
};
