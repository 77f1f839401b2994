/*
 * Keeps the grid of characters that a terminal would show after the bytes fed to it. feed sorts
 * the bytes one by one: printable ones go to put, line ends and backspaces move the cursor, and a
 * finished control sequence goes to control. An unfinished sequence stays in escape between calls,
 * so output may be fed in pieces cut anywhere.
 */
#include "screen.hpp"

#include <algorithm>
#include <cstdlib>

Screen::Screen(int rows, int columns)
    : columns(columns), rows(static_cast<std::size_t>(rows), std::string(columns, ' '))
{
}

void Screen::feed(const std::string& bytes)
{
    for (const char character : bytes) {
        if (!escape.empty()) {
            escape += character;
            const bool csi = escape.size() >= 2 && escape[1] == '[';
            const bool osc = escape.size() >= 2 && escape[1] == ']';
            // The size is checked because '[' itself lies in the range of final bytes and would
            // end the sequence at once.
            if (csi && escape.size() > 2 && character >= 0x40 && character <= 0x7e) {
                control(escape);
                // An OSC, such as a window title, runs to its bell; any other sequence that is not
                // a CSI ends after its second byte.
                escape.clear();
            } else if (osc ? character == '\a' : !csi && escape.size() == 2) {
                escape.clear();
            }
        } else if (character == '\x1b') {
            escape = character;
        } else if (character == '\r') {
            cursorColumn = 0;
        } else if (character == '\n') {
            lineFeed();
        } else if (character == '\b') {
            cursorColumn = std::max(0, cursorColumn - 1);
        } else if (static_cast<unsigned char>(character) >= 0x20) {
            put(character);
        }
    }
}

std::string Screen::text() const
{
    std::string all;
    for (const auto& line : rows) {
        all += line + '\n';
    }
    return all;
}

std::string Screen::row(int index) const
{
    return rows.at(static_cast<std::size_t>(index));
}

void Screen::put(char character)
{
    // The wrap waits for the next character: after the 80th of 80 columns the cursor stands at 80,
    // and a carriage return then stays on the same row.
    if (cursorColumn >= columns) {
        cursorColumn = 0;
        lineFeed();
    }
    rows[static_cast<std::size_t>(cursorRow)][static_cast<std::size_t>(cursorColumn++)] = character;
}

void Screen::lineFeed()
{
    if (cursorRow + 1 < static_cast<int>(rows.size())) {
        ++cursorRow;
    } else {
        // Dropping the top row and adding a blank one keeps the number of rows, with the cursor
        // still on the last.
        rows.erase(rows.begin());
        rows.emplace_back(columns, ' ');
    }
}

void Screen::control(const std::string& sequence)
{
    const char command = sequence.back();
    // Cuts off the escape, the bracket and the command: "\x1b[2;5H" leaves "2;5".
    const std::string parameters = sequence.substr(2, sequence.size() - 3);
    if (!parameters.empty() && parameters[0] == '?') {
        return;  // private modes, such as showing the cursor
    }
    std::vector<int> numbers;
    // The <= gives even empty parameters one pass, which adds a 0, so numbers[0] exists. "2;5"
    // gives 2 and 5.
    for (std::size_t at = 0; at <= parameters.size();) {
        const auto end = std::min(parameters.find(';', at), parameters.size());
        numbers.push_back(
            static_cast<int>(std::strtol(parameters.substr(at, end - at).c_str(), nullptr, 10)));
        at = end + 1;
    }
    const int first = numbers[0];
    // Moves take a missing or zero number as 1, while the erasing commands need the 0 itself.
    const int count = std::max(1, first);
    const int lastRow = static_cast<int>(rows.size()) - 1;
    auto& line = rows[static_cast<std::size_t>(cursorRow)];
    switch (command) {
    case 'A':
        cursorRow = std::max(0, cursorRow - count);
        break;
    case 'B':
        cursorRow = std::min(lastRow, cursorRow + count);
        break;
    case 'C':
        cursorColumn = std::min(columns - 1, cursorColumn + count);
        break;
    case 'D':
        cursorColumn = std::max(0, cursorColumn - count);
        break;
    case 'G':
        cursorColumn = std::min(columns - 1, count - 1);
        break;
    case 'H':
    case 'f':
        cursorRow = std::min(lastRow, count - 1);
        // Positions count from 1: "2;5" is row 1, column 4 here.
        cursorColumn = std::min(columns - 1, std::max(1, numbers.size() > 1 ? numbers[1] : 1) - 1);
        break;
    case 'K': {
        const auto from = first == 0 ? static_cast<std::size_t>(cursorColumn) : 0;
        const auto to = first == 1 ? static_cast<std::size_t>(cursorColumn) + 1 : line.size();
        // The cursor may stand one past the last column, so the end is held to the line's size.
        std::fill(line.begin() + static_cast<long>(from),
                  line.begin() + static_cast<long>(std::min(to, line.size())), ' ');
        break;
    }
    case 'J':
        // 3 erases the scrollback alone, which this screen does not keep.
        if (first == 2) {
            for (auto& each : rows) {
                each.assign(static_cast<std::size_t>(columns), ' ');
            }
        } else if (first == 0) {
            std::fill(line.begin() + cursorColumn, line.end(), ' ');
            for (auto below = cursorRow + 1; below <= lastRow; ++below) {
                rows[static_cast<std::size_t>(below)].assign(static_cast<std::size_t>(columns),
                                                             ' ');
            }
        }
        break;
    default:
        break;  // colours and the like
    }
}
