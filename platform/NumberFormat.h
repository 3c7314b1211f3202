#pragma once

#include <optional>
#include <string>

namespace platform {

// How numbers are shown and read back: the user's decimal separator, never a
// thousands separator. Taken from the user's locale once by the programs and
// passed to whoever formats; tests build one with the separator they want.
struct TFormatSettings {
    char DecimalSeparator = '.';

    // The separator of the user's numeric locale (LC_NUMERIC, as set in the
    // environment); '.' when the locale cannot be read.
    static TFormatSettings FromUserLocale();
};

// General notation with at most Precision significant digits and no trailing
// zeros: fixed-point for magnitudes from 0.0001 up to below 10^Precision
// after rounding, otherwise mantissa, "E", a minus sign only for a negative
// exponent and the exponent's digits without leading zeros.
std::string FormatGeneral(double Value, int Precision, const TFormatSettings& Settings);

// The console's readout format: 4 significant digits.
std::string FormatReadout(double Value, const TFormatSettings& Settings);

// The edit-field format: 15 significant digits.
std::string FormatEdit(double Value, const TFormatSettings& Settings);

// The operator's text as a number written with Settings' separator; nothing
// when it is not one (the accepted forms are listed in the source).
std::optional<double> ParseNumber(const std::string& Text, const TFormatSettings& Settings);

} // namespace platform
