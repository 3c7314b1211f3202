#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Hexadecimal digits as the settings files write them: read in either case,
// written in lower case.

// The value of one hexadecimal digit, or -1 when c is none.
int HexDigitValue(char c);

// The number that Digits spell, all of them hexadecimal digits and at most
// MaxDigits (at most 16) of them; nothing for an empty or a longer text, or
// any other character, a sign or a blank included.
std::optional<std::uint64_t> ParseHex(std::string_view Digits, std::size_t MaxDigits);

// Value's lowest Digits digits, the most significant first, leading zeros
// included (a byte is 2 digits, a 32-bit word 8).
void AppendHex(std::string& Out, std::uint64_t Value, int Digits);

} // namespace platform
