#include "platform/NumberFormat.h"

#include "platform/TextTrim.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <langinfo.h>
#include <locale.h>

namespace platform {

TFormatSettings TFormatSettings::FromUserLocale()
{
    TFormatSettings settings;
    // newlocale with "" follows LC_ALL, LC_NUMERIC and LANG as the C library
    // does, without touching the process's own locale (which the formats
    // below never depend on).
    locale_t numeric = ::newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr));
    if (!numeric)
        return settings;
    const char* radix = ::nl_langinfo_l(RADIXCHAR, numeric);
    // A separator of more than one byte (a few scripts have one) cannot be
    // typed into the one-byte setting: such a locale keeps the point.
    if (radix && radix[0] != '\0' && radix[1] == '\0')
        settings.DecimalSeparator = radix[0];
    ::freelocale(numeric);
    return settings;
}

std::string FormatGeneral(double Value, int Precision, const TFormatSettings& Settings)
{
    // Infinities and NaN (a wheel of diameter 0 divides by zero) are shown in
    // words; the parser does not take them back.
    if (std::isnan(Value))
        return "NAN";
    if (std::isinf(Value))
        return Value < 0 ? "-INF" : "INF";
    // A double holds 17 significant digits at most.
    Precision = std::clamp(Precision, 1, 17);
    // Negative zero is shown as plain 0.
    if (Value == 0)
        return "0";

    // to_chars rounds correctly and never depends on the process's locale
    // (Qt sets LC_NUMERIC from the environment, printf would follow it).
    char buffer[64];
    const std::to_chars_result r =
        std::to_chars(buffer, buffer + sizeof buffer, Value, std::chars_format::scientific, Precision - 1);
    const std::string text(buffer, r.ptr);  // e.g. "-1.235e+04"

    std::size_t i = 0;
    const bool negative = text[i] == '-';
    if (negative)
        ++i;
    const std::size_t e = text.find('e');
    std::string digits;
    for (; i < e; ++i)
        if (text[i] != '.')
            digits += text[i];
    const int exponent = std::atoi(text.c_str() + e + 1);
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();

    std::string out = negative ? "-" : "";
    // The exponent is that of the rounded value, so 9999.5 at 4 digits is
    // 1E4 and 0.000099996 is 0.0001.
    if (exponent >= -4 && exponent < Precision) {
        if (exponent >= 0) {
            const std::size_t whole = static_cast<std::size_t>(exponent) + 1;
            if (digits.size() <= whole) {
                out += digits + std::string(whole - digits.size(), '0');
            } else {
                out += digits.substr(0, whole);
                out += Settings.DecimalSeparator;
                out += digits.substr(whole);
            }
        } else {
            out += '0';
            out += Settings.DecimalSeparator;
            out += std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
        }
    } else {
        out += digits[0];
        if (digits.size() > 1) {
            out += Settings.DecimalSeparator;
            out += digits.substr(1);
        }
        out += 'E';
        out += std::to_string(exponent);  // a minus sign only when negative, no leading zeros
    }
    return out;
}

std::string FormatReadout(double Value, const TFormatSettings& Settings)
{
    return FormatGeneral(Value, 4, Settings);
}

std::string FormatEdit(double Value, const TFormatSettings& Settings)
{
    return FormatGeneral(Value, 15, Settings);
}

// What the operator may type, in the manner of the desktop's string-to-float
// conversion:
//   blanks (spaces, tabs) before and after the number   accepted
//   "" or only blanks                                    not a number
//   a lone "+" or "-", or a lone separator              not a number
//   a leading "+"                                        accepted
//   ",5" and "5," (the separator without digits on one side) accepted
//   an exponent: "1E5", "1e-5", "1e+5"                   accepted
//   "1e" or "1e+" (an exponent without digits)           not a number
//   the other separator ("1.5" when it is ",")           not a number
//   a thousands separator of any kind ("1 234", "1.234,5") not a number
//   a blank inside the number ("- 1", "1 e5")           not a number
//   anything after the number ("1,5abc", "12 m")         not a number
//   "nan", "inf", "infinity", hexadecimal               not a number
//   beyond the range of a double ("1e400")              not a number
//   below the smallest double ("1e-400")                 0, with its sign
std::optional<double> ParseNumber(const std::string& Text, const TFormatSettings& Settings)
{
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };

    // The number's bounds within Text.
    const std::string_view number = TrimmedBy(Text, " \t");
    std::size_t i = static_cast<std::size_t>(number.data() - Text.data());
    const std::size_t end = i + number.size();

    std::string normal;  // the number in from_chars' own notation
    bool negative = false;
    if (i < end && (Text[i] == '+' || Text[i] == '-')) {
        negative = Text[i] == '-';
        if (negative)
            normal += '-';
        ++i;
    }
    std::string whole;
    while (i < end && digit(Text[i]))
        whole += Text[i++];
    std::string fraction;
    if (i < end && Text[i] == Settings.DecimalSeparator) {
        ++i;
        while (i < end && digit(Text[i]))
            fraction += Text[i++];
    }
    if (whole.empty() && fraction.empty())
        return std::nullopt;
    normal += (whole.empty() ? "0" : whole) + "." + (fraction.empty() ? "0" : fraction);

    long exponent = 0;
    if (i < end && (Text[i] == 'e' || Text[i] == 'E')) {
        ++i;
        bool negativeExponent = false;
        if (i < end && (Text[i] == '+' || Text[i] == '-')) {
            negativeExponent = Text[i] == '-';
            ++i;
        }
        if (i == end || !digit(Text[i]))
            return std::nullopt;
        while (i < end && digit(Text[i])) {
            // Far beyond any double either way; saturating keeps it exact enough.
            exponent = std::min(exponent * 10 + (Text[i] - '0'), 1000000L);
            ++i;
        }
        if (negativeExponent)
            exponent = -exponent;
        normal += "e" + std::to_string(exponent);
    }
    if (i != end)
        return std::nullopt;

    double value = 0;
    const std::from_chars_result r = std::from_chars(normal.data(), normal.data() + normal.size(), value);
    if (r.ec == std::errc::result_out_of_range) {
        // Out of range one way or the other: the decimal magnitude of the
        // first significant digit tells which.
        long magnitude = exponent;
        const std::size_t firstWhole = whole.find_first_not_of('0');
        if (firstWhole != std::string::npos)
            magnitude += static_cast<long>(whole.size() - firstWhole) - 1;
        else
            magnitude -= static_cast<long>(fraction.find_first_not_of('0')) + 1;
        if (magnitude >= 0)
            return std::nullopt;
        return negative ? -0.0 : 0.0;
    }
    if (r.ec != std::errc() || r.ptr != normal.data() + normal.size())
        return std::nullopt;
    return value;
}

} // namespace platform
