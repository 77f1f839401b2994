#include "key.hpp"

#include <cstddef>

namespace {

// The length of the UTF-8 character that begins with this byte; 1 for a
// byte that begins none, which is taken as a key of its own.
std::size_t characterLength(unsigned char lead)
{
    if (lead >= 0xC2 && lead <= 0xDF) {
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        return 4;
    }
    return 1;
}

KeyForm characterForm(const std::string& bytes, bool utf8)
{
    const auto length = utf8 ? characterLength(static_cast<unsigned char>(bytes[0])) : 1;
    for (std::size_t at = 1; at < bytes.size(); ++at) {
        // A byte that cannot continue the character ends the key all the same.
        if ((static_cast<unsigned char>(bytes[at]) & 0xC0) != 0x80) {
            return KeyForm::complete;
        }
    }
    return bytes.size() < length ? KeyForm::needsMore : KeyForm::complete;
}

// ESC [ or ESC O, then parameter and intermediate bytes, up to a final
// byte from @ to ~; any other byte ends it all the same. Older xterms send
// a modifier as such a parameter of ESC O: Shift-F1 is ESC O 2 P.
KeyForm controlSequenceForm(const std::string& bytes)
{
    for (std::size_t at = 2; at < bytes.size(); ++at) {
        const auto byte = static_cast<unsigned char>(bytes[at]);
        if (byte < 0x20 || byte > 0x3F) {
            return KeyForm::complete;
        }
    }
    return KeyForm::needsMore;
}

// A key that begins with Esc: Esc alone, an escape sequence, or Alt with a key.
KeyForm escapeForm(const std::string& bytes, bool utf8)
{
    if (bytes.size() == 1) {
        return KeyForm::escapeAlone;
    }
    switch (bytes[1]) {
    case '[':
        // The Linux console's F1 to F5 are ESC [ [ and a letter.
        if (bytes.size() >= 3 && bytes[2] == '[') {
            return bytes.size() < 4 ? KeyForm::needsMore : KeyForm::complete;
        }
        return controlSequenceForm(bytes);
    case 'O':
        return controlSequenceForm(bytes);
    default:
        return characterForm(bytes.substr(1), utf8);
    }
}

}  // namespace

KeyForm keyForm(const std::string& bytes, bool utf8)
{
    // No key sends more; past that, a flood is no key to wait out, and the
    // pause drops the rest with what came with the key.
    constexpr std::size_t longestKey = 32;
    if (bytes.size() >= longestKey) {
        return KeyForm::complete;
    }
    if (bytes[0] != '\x1b') {
        return characterForm(bytes, utf8);
    }
    // Alt with Esc, or with a key that sends an escape sequence, is one more
    // Esc in front of it.
    if (bytes.size() >= 2 && bytes[1] == '\x1b') {
        return escapeForm(bytes.substr(1), utf8);
    }
    return escapeForm(bytes, utf8);
}
