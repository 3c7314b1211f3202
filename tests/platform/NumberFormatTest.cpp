#include "platform/NumberFormat.h"

#include "tests/support/EnvironmentVariable.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>

using platform::FormatEdit;
using platform::FormatGeneral;
using platform::FormatReadout;
using platform::ParseNumber;
using platform::TFormatSettings;

namespace {

// The tables are written with '.' as the decimal separator and ',' as the
// other one; each case runs once as written and once with the two swapped.
std::string InSeparator(std::string text, char separator)
{
    if (separator == '.')
        return text;
    for (char& c : text) {
        if (c == '.')
            c = ',';
        else if (c == ',')
            c = '.';
    }
    return text;
}

const char Separators[] = {'.', ','};

// Speeds as the motors report them, from their step periods in 8 us units
// at 200 steps per revolution.
double RevolutionsAtPeriod(int period)
{
    return 1.0 / (period * 8e-6 * 200);
}

TEST(NumberFormatTest, ReadoutFormatHasFourSignificantDigits)
{
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {RevolutionsAtPeriod(6244), "0.1001"},
        {RevolutionsAtPeriod(6244) * 200, "20.02"},
        {RevolutionsAtPeriod(6244) * 60, "6.006"},
        {RevolutionsAtPeriod(208), "3.005"},
        {RevolutionsAtPeriod(208) * 200, "601"},
        {RevolutionsAtPeriod(208) * 60, "180.3"},
        {-RevolutionsAtPeriod(208) * 60, "-180.3"},
        {12345.6, "1.235E4"},
        {0.00001234, "1.234E-5"},
        {1E-5, "1E-5"},
        {-1.5E-7, "-1.5E-7"},
        {0.0, "0"},
        {-0.0, "0"},
        {-0.3, "-0.3"},
        {0.5, "0.5"},
        {0.25, "0.25"},
        {100, "100"},
        {1234, "1234"},
        {-1234, "-1234"},
        // The switch to the exponent form follows the rounded value.
        {9999.4, "9999"},
        {9999.5, "1E4"},
        {10000, "1E4"},
        {123456, "1.235E5"},
        {1E100, "1E100"},
        {0.0001, "0.0001"},
        {0.000099996, "0.0001"},
        {0.00009999, "9.999E-5"},
        {0.00012345678, "0.0001235"},
        {1.0 / 3.0, "0.3333"},
        {std::numeric_limits<double>::quiet_NaN(), "NAN"},
        {std::numeric_limits<double>::infinity(), "INF"},
        {-std::numeric_limits<double>::infinity(), "-INF"},
    };
    for (char separator : Separators) {
        const TFormatSettings settings{separator};
        for (const Case& c : cases)
            EXPECT_EQ(FormatReadout(c.value, settings), InSeparator(c.text, separator))
                << c.value << " with '" << separator << "'";
    }
}

TEST(NumberFormatTest, EditFormatHasFifteenSignificantDigits)
{
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {0.03, "0.03"},
        {0.3, "0.3"},
        {0.1, "0.1"},
        {0.34, "0.34"},
        {-0.3, "-0.3"},
        {3.0, "3"},
        // The chassis slider's speeds at positions 1 and 44.
        {0.03 + (0.3 - 0.03) * 1 / 100, "0.0327"},
        {0.03 + (0.3 - 0.03) * 44 / 100, "0.1488"},
        {0.1 + 0.2, "0.3"},
        {150 / 100.0, "1.5"},
        {1000 / 100.0, "10"},
        {1.0 / 3.0, "0.333333333333333"},
        {2.0 / 3.0, "0.666666666666667"},
        {999999999999999.0, "999999999999999"},
        {123456789012345.6, "123456789012346"},
        {999999999999999.5, "1E15"},
        {1E15, "1E15"},
        {12345.6, "12345.6"},
        {0.00001234, "1.234E-5"},
        {1E-5, "1E-5"},
        {0.0001, "0.0001"},
        {-0.0, "0"},
        {0.0, "0"},
    };
    for (char separator : Separators) {
        const TFormatSettings settings{separator};
        for (const Case& c : cases)
            EXPECT_EQ(FormatEdit(c.value, settings), InSeparator(c.text, separator))
                << c.value << " with '" << separator << "'";
    }
}

TEST(NumberFormatTest, PrecisionOutsideOneToSeventeenIsLimited)
{
    const TFormatSettings settings;
    EXPECT_EQ(FormatGeneral(0.1, 0, settings), "0.1");
    EXPECT_EQ(FormatGeneral(1.25, -3, settings), "1");
    EXPECT_EQ(FormatGeneral(0.1, 40, settings), "0.10000000000000001");
}

TEST(NumberFormatTest, ParserAcceptsWhatTheTableSays)
{
    struct Case {
        const char* text;
        std::optional<double> value;
    };
    const Case cases[] = {
        {"1.5", 1.5},
        {"  1.5\t", 1.5},           // surrounding blanks
        {"1.5\r", std::nullopt},    // a line end is no blank here
        {"\n1.5", std::nullopt},
        {"", std::nullopt},         // empty
        {" \t ", std::nullopt},     // blanks only
        {"-", std::nullopt},        // lone sign
        {"+", std::nullopt},
        {".", std::nullopt},        // lone separator
        {"-.", std::nullopt},
        {"+2", 2.0},
        {"-0.3", -0.3},
        {".5", 0.5},
        {"5.", 5.0},
        {"-.5", -0.5},
        {"007", 7.0},
        {"0.1001", 0.1001},
        {"1e5", 1E5},               // exponent
        {"1E-5", 1E-5},
        {"2.5e+3", 2500.0},
        {"1e", std::nullopt},       // exponent without digits
        {"1e+", std::nullopt},
        {"e5", std::nullopt},
        {"1,5", std::nullopt},      // the other separator
        {"1,234.5", std::nullopt},  // thousands separators
        {"1 234", std::nullopt},
        {"1\xC2\xA0" "234", std::nullopt},
        {"\xC2\xA0" "1", std::nullopt},
        {"1.2.3", std::nullopt},
        {"- 1", std::nullopt},      // blanks inside
        {"1 e5", std::nullopt},
        {"1.5abc", std::nullopt},   // trailing text
        {"1.2x", std::nullopt},     // a single trailing character
        {"12 m", std::nullopt},
        {"nan", std::nullopt},      // not finite
        {"NaN", std::nullopt},
        {"inf", std::nullopt},
        {"-inf", std::nullopt},
        {"infinity", std::nullopt},
        {"0x10", std::nullopt},     // hexadecimal
        {"1e400", std::nullopt},    // overflow
        {"-1e400", std::nullopt},
        {"1e99999999999999999999", std::nullopt},
        {"1.7976931348623157e308", DBL_MAX},
        {"0e400", 0.0},
        {"1e-400", 0.0},            // underflow
        {"1e-99999999999999999999", 0.0},
        {"0.000001e-395", 0.0},
        {"4e-320", 4e-320},         // subnormal
    };
    for (char separator : Separators) {
        const TFormatSettings settings{separator};
        for (const Case& c : cases) {
            const std::string text = InSeparator(c.text, separator);
            EXPECT_EQ(ParseNumber(text, settings), c.value) << '"' << text << '"';
        }
    }
}

TEST(NumberFormatTest, UnderflowKeepsTheSign)
{
    const std::optional<double> v = ParseNumber("-1e-400", TFormatSettings{});
    ASSERT_TRUE(v);
    EXPECT_EQ(*v, 0.0);
    EXPECT_TRUE(std::signbit(*v));
}

TEST(NumberFormatTest, AnEditedValueSettlesAfterOneRoundTrip)
{
    // A window writes a value in the edit format and its change handler
    // parses the text back: the second pass must give the same text, or the
    // field would keep rewriting itself.
    const double values[] = {0.1, 0.34, 1.0 / 3.0, 2.0 / 3.0, 0.0327, 12345.678901234567, 1E-5,
                             -7.25E20, 0.1 + 0.2, 999999999999999.4};
    for (char separator : Separators) {
        const TFormatSettings settings{separator};
        for (double v : values) {
            const std::string text = FormatEdit(v, settings);
            const std::optional<double> back = ParseNumber(text, settings);
            ASSERT_TRUE(back) << text;
            EXPECT_EQ(FormatEdit(*back, settings), text);
            EXPECT_NEAR(*back, v, std::abs(v) * 1E-14) << text;
        }
    }
}

// glibc's newlocale keeps a copy of LOCPATH (made by __argz_add_sep) that it
// never frees; only this test sets LOCPATH.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:__argz_add_sep\n";
}

// The separator comes from the numeric locale of the environment. A Czech
// locale is compiled from the C library's locale sources into a temporary
// folder, so that the test does not depend on the locales the machine has
// generated.
class UserLocaleTest : public testing::Test {
protected:
    bool CompileCzech()
    {
        const std::string command = "localedef -i cs_CZ -f ISO-8859-2 '" + (dir_ / "cs_CZ").string() + "' >/dev/null 2>&1";
        // Its status says less than what it left behind, checked below.
        [[maybe_unused]] const int status = std::system(command.c_str());
        return std::filesystem::exists(dir_ / "cs_CZ" / "LC_NUMERIC");
    }

    TempDir temp_;
    const std::filesystem::path dir_ = temp_.Path();
    // Cleared for each test and put back after it.
    ScopedEnvironmentVariable lcAll_{"LC_ALL", std::nullopt};
    ScopedEnvironmentVariable lcNumeric_{"LC_NUMERIC", std::nullopt};
    ScopedEnvironmentVariable lang_{"LANG", std::nullopt};
    ScopedEnvironmentVariable locPath_{"LOCPATH", std::nullopt};
};

TEST_F(UserLocaleTest, CzechLocaleGivesAComma)
{
    if (!CompileCzech())
        GTEST_SKIP() << "localedef or the cs_CZ locale source is missing";
    ::setenv("LOCPATH", dir_.c_str(), 1);
    ::setenv("LANG", "cs_CZ", 1);
    EXPECT_EQ(TFormatSettings::FromUserLocale().DecimalSeparator, ',');
    // LC_NUMERIC alone decides, whatever the rest of the locale is.
    ::setenv("LANG", "C", 1);
    ::setenv("LC_NUMERIC", "cs_CZ", 1);
    EXPECT_EQ(TFormatSettings::FromUserLocale().DecimalSeparator, ',');
    ::setenv("LC_ALL", "C", 1);
    EXPECT_EQ(TFormatSettings::FromUserLocale().DecimalSeparator, '.') << "LC_ALL overrides LC_NUMERIC";
}

TEST_F(UserLocaleTest, PlainOrUnknownLocaleGivesAPoint)
{
    EXPECT_EQ(TFormatSettings::FromUserLocale().DecimalSeparator, '.');
    ::setenv("LC_NUMERIC", "xx_NOWHERE.UTF-8", 1);
    EXPECT_EQ(TFormatSettings::FromUserLocale().DecimalSeparator, '.');
}

} // namespace
