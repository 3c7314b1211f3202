// The operator's number parser and the readout and edit formats. The first
// input byte picks the decimal separator; the rest is the typed text.
//   - an accepted text is a finite number, the same one the C library reads
//     from it (with its separator made a point);
//   - a text of plain digits, signs, a separator and an exponent that the C
//     library reads whole to a finite number is accepted;
//   - any finite double, formatted, parses back; at 17 digits exactly, at
//     fewer to a value that formats the same again (a normal one). The one
//     exception: a value so near the largest double that its rounded
//     digits lie beyond it ("1.798E308"), which no parser takes back.
#include "platform/NumberFormat.h"

#include "FuzzSupport.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

using fuzzsupport::Require;
using platform::FormatGeneral;
using platform::ParseNumber;
using platform::TFormatSettings;

namespace {

std::string Trimmed(const std::string& s)
{
    const std::size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return {};
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// strtod in the "C" locale (the process never changes it here), or nothing
// when it does not take the whole text.
std::optional<double> CLibrary(const std::string& text)
{
    if (text.empty())
        return std::nullopt;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size())
        return std::nullopt;
    return v;
}

void CheckFormat(double value, int precision, const TFormatSettings& settings)
{
    if (!std::isfinite(value))
        return;
    const std::string shown = FormatGeneral(value, precision, settings);
    const std::optional<double> back = ParseNumber(shown, settings);
    if (!back) {
        std::string plain = shown;
        std::replace(plain.begin(), plain.end(), settings.DecimalSeparator, '.');
        Require(std::isinf(std::strtod(plain.c_str(), nullptr)), "formatted '" + shown + "' does not parse");
        return;
    }
    if (precision >= 17)
        Require(*back == value, "17 digits '" + shown + "' do not give the value back");
    else if (std::fabs(*back) >= DBL_MIN)
        // (Below the normal range doubles are too sparse for a few digits
        // to come back: 1E-322 parses to 9.88E-323.)
        Require(FormatGeneral(*back, precision, settings) == shown, "'" + shown + "' does not settle");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    TFormatSettings settings;
    settings.DecimalSeparator = data[0] & 1 ? ',' : '.';
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

    const std::optional<double> parsed = ParseNumber(text, settings);
    std::string plain = Trimmed(text);  // the C library's notation
    bool onlyNumberCharacters = !plain.empty();
    for (char& c : plain) {
        if (c == settings.DecimalSeparator)
            c = '.';
        else if (c == '.' || !std::strchr("+-0123456789eE", c))
            onlyNumberCharacters = false;
    }
    if (parsed) {
        Require(std::isfinite(*parsed), "'" + text + "' parses to a NaN or an infinity");
        const std::optional<double> c = CLibrary(plain);
        Require(c.has_value(), "'" + text + "' is accepted but is no number to the C library");
        Require(*c == *parsed, "'" + text + "' parses to another value than the C library's");
        CheckFormat(*parsed, 4, settings);
        CheckFormat(*parsed, 15, settings);
    } else if (onlyNumberCharacters) {
        const std::optional<double> c = CLibrary(plain);
        Require(!c || !std::isfinite(*c), "'" + text + "' is a number to the C library but is refused");
    }

    // The input's bytes as a double, at the precision its next byte asks for.
    if (size >= 9) {
        double value;
        std::memcpy(&value, data + 1, sizeof value);
        const int precision = size >= 10 ? 1 + data[9] % 17 : 17;
        CheckFormat(value, precision, settings);
        CheckFormat(value, 17, settings);
    }
    return 0;
}
