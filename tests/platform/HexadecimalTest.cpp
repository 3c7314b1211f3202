/*
 * Checks hexadecimal conversion in both directions through tables of cases: ParseHex takes its
 * width as an upper limit on the digits, while AppendHex takes it as the exact number of digits to
 * write.
 */
#include "platform/Hexadecimal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace {

TEST(HexadecimalTest, ParsesOnlyHexDigitsUpToTheWidth)
{
    struct Case {
        const char* digits;
        std::size_t width;
        // Empty means the text is refused, which keeps a refusal apart from a valid zero: "0" at
        // width 8 gives 0, while "" gives no value.
        std::optional<std::uint64_t> value;
    };
    const Case cases[] = {
        {"3f", 2, 0x3f},
        {"A0", 2, 0xa0},
        {"fFfFfEd4", 8, 0xfffffed4},
        {"0", 8, 0},
        {"ffffffffffffffff", 16, 0xffffffffffffffffull},
        {"13f", 2, std::nullopt},  // one digit too many is refused, not cut to a byte
        {"100000000", 8, std::nullopt},
        {"", 2, std::nullopt},
        {"g", 2, std::nullopt},
        {"1 ", 2, std::nullopt},
        {"+1", 2, std::nullopt},
        {"0x1", 8, std::nullopt},
        {"10000000000000000", 99, std::nullopt},  // beyond 64 bits whatever the width
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::ParseHex(c.digits, c.width), c.value) << '"' << c.digits << "\" width " << c.width;
}

TEST(HexadecimalTest, WritesLowerCaseDigitsToTheWidth)
{
    struct Case {
        std::uint64_t value;
        int width;
        const char* text;
    };
    const Case cases[] = {
        {0x3f, 2, "3f"},
        {0x0a, 2, "0a"},
        {0, 2, "00"},
        {0xfffffed4, 8, "fffffed4"},
        {5, 8, "00000005"},
        {0x1ab, 2, "ab"},  // only the lowest digits
    };
    for (const Case& c : cases) {
        // Text already in the string must survive: 5 at width 8 turns "x:" into "x:00000005".
        std::string out = "x:";
        platform::AppendHex(out, c.value, c.width);
        EXPECT_EQ(out, std::string("x:") + c.text) << c.value;
    }
}

} // namespace
