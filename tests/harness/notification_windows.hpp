#pragma once

// GoogleTest's Notification, for MinGW-w64's win32 threading, which has no
// std::mutex for GoogleTest's own: a Win32 event. GoogleTest takes this one
// in place of its own where GTEST_HAS_NOTIFICATION_ is set.

#include <windows.h>

namespace testing::internal {

class Notification {
public:
    Notification() = default;
    Notification(const Notification&) = delete;
    Notification& operator=(const Notification&) = delete;
    ~Notification() { CloseHandle(event); }

    void Notify() { SetEvent(event); }
    void WaitForNotification() { WaitForSingleObject(event, INFINITE); }

private:
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
};

}  // namespace testing::internal
