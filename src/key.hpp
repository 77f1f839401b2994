#pragma once

#include <string>

// What the bytes of a key press read so far make of it. A terminal sends a
// key's bytes at once, so only Esc alone, which may begin a sequence, is
// decided by a short wait for more. A key is complete after 32 bytes.
enum class KeyForm {
    complete,     // a plain key, a UTF-8 character or a whole escape sequence
    needsMore,    // a UTF-8 lead byte, or an escape sequence begun
    escapeAlone,  // Esc, or Alt with Esc: more follows only if it is a sequence
};

// The bytes are at least one, as the pause asks only once it has read one.
// A terminal that is not UTF-8, such as a Latin-1 one, sends a character
// as one byte.
KeyForm keyForm(const std::string& bytes, bool utf8);
