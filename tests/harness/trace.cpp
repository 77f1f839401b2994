/*
 * Takes apart the lines that strace writes, so that tests can compare calls by name, arguments and
 * result. parseLine makes a single pass over the text, and request, keyOf and streamOf work only
 * on the Line it fills, giving an empty text or a default where an argument is absent.
 */
#include "trace.hpp"

Line parseLine(const std::string& traced)
{
    Line line;
    // Each line starts with the process's number, padded with blanks.
    const auto start = traced.find_first_not_of(' ', traced.find(' '));
    line.text = start == std::string::npos ? "" : traced.substr(start);
    const auto open = line.text.find('(');
    if (open == std::string::npos || line.text.compare(0, 3, "---") == 0 ||
        line.text.compare(0, 3, "+++") == 0) {
        return line;
    }
    line.name = line.text.substr(0, open);
    int depth = 0;
    bool quoted = false;
    std::string argument;
    std::size_t at = open + 1;
    for (; at < line.text.size(); ++at) {
        const char character = line.text[at];
        if (quoted) {
            argument += character;
            // The escaped character is taken along with its backslash, so \" does not end the
            // string.
            if (character == '\\' && at + 1 < line.text.size()) {
                argument += line.text[++at];
            } else if (character == '"') {
                quoted = false;
            }
            continue;
        }
        // Only a comma outside brackets splits: read(0, {a, b}, 4) gives three arguments. A call
        // with empty parentheses gives one empty argument.
        if (depth == 0 && (character == ',' || character == ')')) {
            line.arguments.push_back(argument);
            argument.clear();
            if (character == ')') {
                break;
            }
            ++at;  // the blank after the comma
            continue;
        }
        quoted = character == '"';
        depth += character == '(' || character == '[' || character == '{' ? 1 : 0;
        depth -= character == ')' || character == ']' || character == '}' ? 1 : 0;
        argument += character;
    }
    // Searching from the closing parenthesis skips any " = " inside the arguments.
    const auto equals = line.text.find(" = ", at);
    line.result = equals == std::string::npos ? "" : line.text.substr(equals + 3);
    return line;
}

std::string request(const Line& line)
{
    const auto& named = line.arguments.size() > 1 ? line.arguments[1] : "";
    // Without a blank, rfind gives npos, and adding 1 wraps to 0, so the whole argument is kept;
    // "A or B" gives "B".
    return named.substr(named.rfind(' ') + 1);
}

std::string keyOf(const Line& line)
{
    std::string key = line.name + "(" + (line.arguments.empty() ? "" : line.arguments[0]);
    return line.name == "ioctl" ? key + ", " + request(line) : key;
}

int streamOf(const Line& line)
{
    if (line.name == "pselect6" || line.name == "select") {
        // The third argument is the set watched for writing, so a call with one counts as output.
        return line.arguments.size() > 2 && line.arguments[2] != "NULL" ? 1 : 0;
    }
    const auto& first = line.arguments.empty() ? "" : line.arguments[0];
    const auto fd = first.find("fd=");
    if (fd != std::string::npos) {
        // stoi stops at the first non-digit, so "[{fd=0, events=POLLIN}]" gives 0, the first
        // descriptor listed.
        return std::stoi(first.substr(fd + 3));
    }
    return first == "0" || first == "1" || first == "2" ? first[0] - '0' : -1;
}
