/*
 * Converts between hexadecimal text and 64-bit numbers, four bits per digit, without consulting
 * the locale.
 */
#include "platform/Hexadecimal.h"

namespace platform {

int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::optional<std::uint64_t> ParseHex(std::string_view Digits, std::size_t MaxDigits)
{
    // Sixteen digits fill the 64 bits, so the shift below loses no set bit, however large
    // MaxDigits is.
    if (Digits.empty() || Digits.size() > MaxDigits || Digits.size() > 16)
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : Digits) {
        const int digit = HexDigitValue(c);
        if (digit < 0)
            return std::nullopt;
        value = value << 4 | static_cast<std::uint64_t>(digit);
    }
    return value;
}

void AppendHex(std::string& Out, std::uint64_t Value, int Digits)
{
    static const char digits[] = "0123456789abcdef";
    // Two digits start at shift 4, so 0x1AF appends "af"; zero digits append nothing.
    for (int shift = 4 * (Digits - 1); shift >= 0; shift -= 4)
        Out += digits[(Value >> shift) & 15];
}

} // namespace platform
