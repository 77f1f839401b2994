// The form of a key press from its bytes so far, which alone decides whether
// the pause waits for more: a complete key must never wait.
#include "cases.hpp"
#include "key.hpp"

#include <gtest/gtest.h>

namespace {

// NOLINTNEXTLINE(misc-unused-using-decls): GoogleTest's printer finds it by the cases.
using cases::operator<<;

// One row of either table: the bytes that have arrived so far and the form expected for exactly
// those bytes. Both suites share this type and differ only in the flag their test passes to
// keyForm.
struct Bytes {
    // GoogleTest needs names that are unique within one instantiation and made of letters, digits
    // or underscores. EscAlone may stand in both tables because their suites differ.
    const char* name;
    // A row built from a plain literal would end at a zero byte, so a case holding one would need
    // its length given.
    std::string bytes;
    // escapeAlone is a third answer because an Esc with nothing after it may be a whole key or the
    // start of a sequence, which its bytes cannot tell.
    KeyForm form;
};

class KeyFormOf : public testing::TestWithParam<Bytes> {};

// Each case judges its bytes in one call with no state kept between cases, so every stage of a key
// needs a row of its own, as e2, then e2 82, then e2 82 ac do.
TEST_P(KeyFormOf, TellsWhetherMoreMustFollow)
{
    EXPECT_EQ(keyForm(GetParam().bytes, true), GetParam().form);
}

// A terminal that is not UTF-8 sends each character as one byte, which
// begins no sequence; escape sequences are the same.
class KeyFormOfOneByteCharacters : public testing::TestWithParam<Bytes> {};

TEST_P(KeyFormOfOneByteCharacters, TellsWhetherMoreMustFollow)
{
    EXPECT_EQ(keyForm(GetParam().bytes, false), GetParam().form);
}

using F = KeyForm;

// The rows sit on both sides of each boundary: c1 is complete but c2 needs more, f4 needs more but
// f5 is complete, and after "\x1b[1" a space goes on while @ ends it. For the length limit, 2
// bytes plus 29 digits make 31 and need more, while 30 digits make 32 and are complete. A hex
// escape takes in every hex digit after it, so a row with such a digit next needs its literal
// split.
INSTANTIATE_TEST_SUITE_P(
    Bytes, KeyFormOf,
    testing::Values(
        Bytes{"PlainLetter", "x", F::complete}, Bytes{"Enter", "\r", F::complete},
        Bytes{"CtrlS", "\x13", F::complete}, Bytes{"Delete", "\x7f", F::complete},
        Bytes{"LoneContinuationByte", "\x80", F::complete},
        Bytes{"OverlongLeadC0", "\xc0", F::complete}, Bytes{"OverlongLeadC1", "\xc1", F::complete},
        Bytes{"TwoByteLead", "\xc3", F::needsMore}, Bytes{"TwoByteFirstLead", "\xc2", F::needsMore},
        Bytes{"TwoByteLastLead", "\xdf", F::needsMore},
        Bytes{"TwoByteLetter", "\xc3\xa9", F::complete},
        Bytes{"ThreeByteLead", "\xe2", F::needsMore},
        Bytes{"ThreeByteFirstLead", "\xe0", F::needsMore},
        Bytes{"ThreeByteLastLead", "\xef", F::needsMore},
        Bytes{"ThreeByteTwoOfThree", "\xe2\x82", F::needsMore},
        Bytes{"FirstThreeByteLeadTwoOfThree", "\xe0\xa4", F::needsMore},
        Bytes{"ThreeByteCharacter", "\xe2\x82\xac", F::complete},
        Bytes{"FourByteLead", "\xf0", F::needsMore},
        Bytes{"FourByteLastLead", "\xf4", F::needsMore},
        Bytes{"FourByteThreeOfFour", "\xf0\x9f\x98", F::needsMore},
        Bytes{"FourByteCharacter", "\xf0\x9f\x98\x80", F::complete},
        Bytes{"LeadBeyondUnicode", "\xf5", F::complete}, Bytes{"ByteFF", "\xff", F::complete},
        Bytes{"LeadThenNoContinuation", "\xe2x", F::complete},
        Bytes{"LeadThenAnotherLead", "\xe2\xc3", F::complete},
        Bytes{"EscAlone", "\x1b", F::escapeAlone},
        Bytes{"ControlSequenceBegun", "\x1b[", F::needsMore},
        Bytes{"ArrowKey", "\x1b[A", F::complete}, Bytes{"ParameterBegun", "\x1b[1", F::needsMore},
        Bytes{"ParametersBegun", "\x1b[15", F::needsMore},
        Bytes{"FunctionKeyWithParameters", "\x1b[15~", F::complete},
        Bytes{"ModifiedArrow", "\x1b[1;5A", F::complete},
        Bytes{"ParametersSeparated", "\x1b[1;", F::needsMore},
        Bytes{"HighestParameterByte", "\x1b[?", F::needsMore},
        Bytes{"LowestIntermediateByte", "\x1b[1 ", F::needsMore},
        Bytes{"LowestFinalByte", "\x1b[1@", F::complete},
        Bytes{"ControlByteEndsASequence", "\x1b[1\r", F::complete},
        Bytes{"HighestControlByteEndsASequence", "\x1b[1\x1f", F::complete},
        Bytes{"LetterEndsASequence", "\x1b[a", F::complete},
        // A key is complete after 32 bytes, however its sequence goes on.
        Bytes{"LongestSequenceBegun", "\x1b[" + std::string(29, '1'), F::needsMore},
        Bytes{"SequenceAsLongAsAnyKey", "\x1b[" + std::string(30, '1'), F::complete},
        Bytes{"LinuxConsoleBegun", "\x1b[[", F::needsMore},
        Bytes{"LinuxConsoleF1", "\x1b[[A", F::complete}, Bytes{"EscOBegun", "\x1bO", F::needsMore},
        Bytes{"EscOP", "\x1bOP", F::complete},
        Bytes{"EscOWithAModifierBegun", "\x1bO2", F::needsMore},
        Bytes{"ShiftF1OfAnOlderXterm", "\x1bO2P", F::complete},
        Bytes{"AltWithALetter", "\x1bx", F::complete},
        Bytes{"AltWithATwoByteLead", "\x1b\xc3", F::needsMore},
        Bytes{"AltWithATwoByteLetter", "\x1b\xc3\xa9", F::complete},
        Bytes{"AltWithEsc", "\x1b\x1b", F::escapeAlone},
        Bytes{"AltWithAnArrowBegun", "\x1b\x1b[", F::needsMore},
        Bytes{"AltWithAnArrow", "\x1b\x1b[A", F::complete}),
    cases::byName);

// The byte c3 needs more in the table above and is complete here, also after Esc.
INSTANTIATE_TEST_SUITE_P(Bytes, KeyFormOfOneByteCharacters,
                         testing::Values(Bytes{"LatinOneLetter", "\xe9", F::complete},
                                         Bytes{"LatinOneTwoByteLeadValue", "\xc3", F::complete},
                                         Bytes{"AltWithALatinOneLetter", "\x1b\xe9", F::complete},
                                         Bytes{"EscAlone", "\x1b", F::escapeAlone},
                                         Bytes{"ArrowBegun", "\x1b[", F::needsMore}),
                         cases::byName);

}  // namespace
