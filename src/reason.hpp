#pragma once

#include <string>

// The reason that a failure's message gives for the errno of the call that
// failed, asked for as the failure is told, before any other call can fail.
std::string reasonOf(int error);
