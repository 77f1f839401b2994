#include "reason.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <windows.h>

// The C runtime takes each system error that it has no errno for as EINVAL,
// a pipe whose reader has gone among them, and keeps the system's own in
// _doserrno: the system's text of it is the true reason.
std::string reasonOf(int error)
{
    const DWORD systemError = _doserrno;
    char text[512];
    if (error != EINVAL || systemError == 0 ||
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                       systemError, 0, text, sizeof text, nullptr) == 0) {
        return std::strerror(error);
    }
    // The system's texts are sentences on a line of their own; the
    // message's reason is a phrase, as the C library's are.
    std::string reason = text;
    reason.erase(reason.find_last_not_of(" .\r\n") + 1);
    return reason;
}
