/*
 * Copies strerror's text for an errno, which a later call may overwrite.
 */
#include "reason.hpp"

#include <cstring>

std::string reasonOf(int error)
{
    return std::strerror(error);
}
