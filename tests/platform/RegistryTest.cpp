#include "platform/settings/Registry.h"

#include "SettingsFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <chrono>
#include <climits>
#include <cmath>
#include <csignal>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <vector>

using platform::ERegistryException;
using platform::TRegistry;
using namespace settingstest;

namespace {

const std::string Fresh = "REGEDIT4\n\n" + KeyLine + "\n";

// The message of the registry error that call raises, or "" when none.
std::string ErrorOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const ERegistryException& e) {
        return e.what();
    }
    return "";
}

// What reading a value gives: "= <value>" or the error message.
std::string FloatOutcome(const TRegistry& reg, const std::string& name)
{
    try {
        std::ostringstream os;
        os.precision(17);
        os << "= " << reg.ReadFloat(name);
        return os.str();
    } catch (const ERegistryException& e) {
        return e.what();
    }
}

std::string IntegerOutcome(const TRegistry& reg, const std::string& name)
{
    try {
        return "= " + std::to_string(reg.ReadInteger(name));
    } catch (const ERegistryException& e) {
        return e.what();
    }
}

std::string F(double v)
{
    std::ostringstream os;
    os.precision(17);
    os << "= " << v;
    return os.str();
}

std::string N(std::int32_t v)
{
    return "= " + std::to_string(v);
}

// The settings file in a fresh configuration folder.
class RegistryTest : public testing::Test {
protected:
    TempDir dir;
    ScopedEnvironmentVariable xdg{"XDG_CONFIG_HOME", dir.Path().string()};
    std::string file = dir / "Vandermolt/Kelmaris.reg";

    void WriteFile(const std::string& text)
    {
        std::filesystem::create_directories(dir / "Vandermolt");
        WriteText(file, text);
    }
};

TEST_F(RegistryTest, FirstStartCreatesTheFolderTheFileAndTheKey)
{
    TRegistry reg(file);
    ASSERT_TRUE(reg.OpenKey(Key, true));
    EXPECT_EQ(ReadText(file), Fresh);
    struct stat st;
    ASSERT_EQ(::stat((dir / "Vandermolt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "the folder is the user's own";

    EXPECT_FALSE(reg.ValueExists("WheelsDiameter"));
    reg.WriteFloat("WheelsDiameter", 0.1);
    reg.WriteInteger("JoystickCalibrationMinX", -300);
    EXPECT_EQ(ReadText(file), Fresh +
                                  "\"WheelsDiameter\"=hex:9a,99,99,99,99,99,b9,3f\n"
                                  "\"JoystickCalibrationMinX\"=dword:fffffed4\n");
    EXPECT_TRUE(reg.ValueExists("WheelsDiameter"));
    reg.CloseKey();
    EXPECT_FALSE(reg.ValueExists("WheelsDiameter")) << "no key open";
}

TEST_F(RegistryTest, KeyIsOpenedOnlyWhereItExistsUnlessCreated)
{
    TRegistry reg(file);
    EXPECT_FALSE(reg.OpenKey(Key, false));
    EXPECT_FALSE(std::filesystem::exists(file)) << "opening writes nothing";
    EXPECT_EQ(ErrorOf([&] { reg.WriteFloat("WheelsDiameter", 0.1); }), "Failed to set data for 'WheelsDiameter'");

    // A path without a leading backslash is taken from the open key.
    ASSERT_TRUE(reg.OpenKey("\\Software\\", true));
    ASSERT_TRUE(reg.OpenKey("Vandermolt\\Kelmaris", true));
    reg.WriteInteger("JoystickCalibrationMaxX", 300);
    TRegistry other(file);
    ASSERT_TRUE(other.OpenKey(Key, false));
    EXPECT_EQ(other.ReadInteger("joystickcalibrationmaxx"), 300);
    EXPECT_FALSE(other.OpenKey("\\Software\\Vandermolt\\Pintaval", false));
}

TEST_F(RegistryTest, EveryKindRoundTripsBitForBit)
{
    const double doubles[] = {0.1,
                              0.34,
                              -0.0,
                              1.0 / 3.0,
                              -2.5e-300,
                              std::numeric_limits<double>::denorm_min(),
                              DBL_MAX,
                              -std::numeric_limits<double>::infinity(),
                              std::bit_cast<double>(0x7ff800000000abcdull)};
    const std::int32_t integers[] = {INT32_MIN, -300, -1, 0, 300, INT32_MAX};
    {
        TRegistry reg(file);
        ASSERT_TRUE(reg.OpenKey(Key, true));
        for (std::size_t k = 0; k < std::size(doubles); ++k)
            reg.WriteFloat("D" + std::to_string(k), doubles[k]);
        for (std::size_t k = 0; k < std::size(integers); ++k)
            reg.WriteInteger("I" + std::to_string(k), integers[k]);
    }
    TRegistry reg(file);
    ASSERT_TRUE(reg.OpenKey(Key, false));
    for (std::size_t k = 0; k < std::size(doubles); ++k)
        EXPECT_EQ(std::bit_cast<std::uint64_t>(reg.ReadFloat("D" + std::to_string(k))),
                  std::bit_cast<std::uint64_t>(doubles[k]))
            << doubles[k];
    for (std::size_t k = 0; k < std::size(integers); ++k)
        EXPECT_EQ(reg.ReadInteger("I" + std::to_string(k)), integers[k]);
}

TEST_F(RegistryTest, HandEditedValuesAreReadByKindAndSize)
{
    const std::string I = "Invalid data type for 'V'";
    const std::string G = "Failed to get data for 'V'";
    struct Case {
        std::string data;
        std::string asFloat, asInteger;
    };
    const Case cases[] = {
        {"hex:9a,99,99,99,99,99,b9,3f", F(0.1), G},
        {"HEX:9A,99,99,99,99,99,B9,3F", F(0.1), G},
        {"hex:9a, 99,99,99 ,99,99,b9,3f", F(0.1), G},
        {"hex:9a,99,99,99,\\\n  99,99,b9,3f", F(0.1), G},  // continued on a second line
        // A stray backslash before a key line: the key line is no data.
        {"dword:00000007\\\n" + KeyLine, I, N(7)},
        {"hex(3):00,00,00,00,00,00,f0,3f", F(1.0), G},
        {"hex:00,00,00,00,00,00,f0,3f,00", G, G},  // longer than either kind
        {"hex:00,00,f0,3f", I, I},                 // four bytes, but binary
        {"hex:", I, I},
        {"dword:fffffed4", I, N(-300)},
        {"dword:12c", I, N(300)},
        {"DWORD:FFFFFFFF", I, N(-1)},
        {"hex(4):2c,01,00,00", I, N(300)},
        {"hex(4):2c,01,00,00,00", I, G},
        {"hex(b):00,00,00,00,00,00,f0,3f", I, G},  // a QWORD
        {"\"0.1\"", I, I},                         // a string, four bytes with its terminator
        {"\"1234567\"", I, G},                     // eight bytes
        {"\"a longer text\"", G, G},
        {"\"a\\\"b\\\\c\"", I, G},  // six bytes
        {"dword:123456789", I, I},  // cannot be read at all
        {"dword:", I, I},
        {"dword:xyz", I, I},
        {"hex:zz", I, I},
        {"hex:100", I, I},
        {"hex:9a,99,99,99,99,99,b9,13f", I, I},  // an item wider than a byte is refused, not cut
        {"hex(100000004):2c,01,00,00", I, I},    // a type wider than 32 bits is refused, not cut
        {"hex(3:00", I, I},
        {"\"unterminated", I, I},
        {"0.1", I, I},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data);
        WriteFile("REGEDIT4\n\n" + KeyLine + "\n\"V\"=" + c.data + "\n");
        TRegistry reg(file);
        ASSERT_TRUE(reg.OpenKey(Key, false));
        EXPECT_TRUE(reg.ValueExists("V"));
        EXPECT_EQ(FloatOutcome(reg, "V"), c.asFloat);
        EXPECT_EQ(IntegerOutcome(reg, "V"), c.asInteger);
    }

    // A deleted value and a missing one do not exist.
    for (const std::string& line : {std::string("\"V\"=-\n"), std::string("\"W\"=dword:00000001\n")}) {
        WriteFile("REGEDIT4\n\n" + KeyLine + "\n" + line);
        TRegistry reg(file);
        ASSERT_TRUE(reg.OpenKey(Key, false));
        EXPECT_FALSE(reg.ValueExists("V"));
        EXPECT_EQ(FloatOutcome(reg, "V"), G);
        EXPECT_EQ(IntegerOutcome(reg, "V"), G);
    }
}

TEST_F(RegistryTest, WrongKindIsRepairedByTheNextWrite)
{
    WriteFile("REGEDIT4\n\n" + KeyLine + "\n\"WheelsDiameter\"=dword:00000001\n\"MoveSpeedMin\"=\"0.03\"\n");
    TRegistry reg(file);
    ASSERT_TRUE(reg.OpenKey(Key, true));
    EXPECT_EQ(ErrorOf([&] { reg.ReadFloat("WheelsDiameter"); }), "Invalid data type for 'WheelsDiameter'");
    reg.WriteFloat("WheelsDiameter", 0.1);
    reg.WriteFloat("MoveSpeedMin", 0.03);
    EXPECT_EQ(reg.ReadFloat("WheelsDiameter"), 0.1);
    EXPECT_EQ(ReadText(file), Fresh +
                                  "\"WheelsDiameter\"=hex:9a,99,99,99,99,99,b9,3f\n"
                                  "\"MoveSpeedMin\"=hex:b8,1e,85,eb,51,b8,9e,3f\n");
}

// A continued value cut short by a hand edit, its next line a note that
// happens to begin with "[": that line ends the value, and the values after
// it stay the key's, whether or not a key line closes.
TEST_F(RegistryTest, ALineBeginningWithABracketAfterAContinuationKeepsTheLaterValues)
{
    for (const std::string& note : {std::string("[see the manual"), std::string("[x")}) {
        SCOPED_TRACE(note);
        WriteFile("REGEDIT4\n\n" + KeyLine + "\n\"Owner\"=hex:01,\\\n" + note +
                  "\n\"WheelsDiameter\"=hex:9a,99,99,99,99,99,b9,3f\n\"JoystickCalibrationMinX\"=dword:fffffed4\n");
        TRegistry reg(file);
        ASSERT_TRUE(reg.OpenKey(Key, false));
        EXPECT_EQ(FloatOutcome(reg, "WheelsDiameter"), F(0.1));
        EXPECT_EQ(IntegerOutcome(reg, "JoystickCalibrationMinX"), N(-300));
    }
}

// Another program's key after the console's, its header cut short by a hand
// edit: its values are not the console's. Read as the console's, another
// program's wheel diameter would set the robot's speeds, and the console's
// next write would land in that other key's line.
TEST_F(RegistryTest, AnotherKeysValuesAfterItsHeaderCutShortAreNotTheConsoles)
{
    const std::string other = "\"WheelsDiameter\"=hex:00,00,00,00,00,00,e0,3f\n";  // 0.5
    for (const std::string& header :
         {std::string("[HKEY_CURRENT_USER\\Software\\Other"), std::string("[HKEY_CURRENT_USER\\Software\\Other] ; 2019")}) {
        SCOPED_TRACE(header);
        const std::string text = "REGEDIT4\n\n" + KeyLine + "\n\"WheelsDiameter\"=hex:9a,99,99,99,99,99,b9,3f\n\n" +
                                 header + "\n" + other;
        WriteFile(text);
        {
            TRegistry reg(file);
            ASSERT_TRUE(reg.OpenKey(Key, false));
            EXPECT_EQ(FloatOutcome(reg, "WheelsDiameter"), F(0.1));
            reg.WriteFloat("WheelsDiameter", 0.25);
        }
        EXPECT_NE(ReadText(file).find(header + "\n" + other), std::string::npos)
            << "the other key's value was rewritten:\n"
            << ReadText(file);
    }
}

TEST_F(RegistryTest, RewriteKeepsEverythingElseInPlace)
{
    // Windows line ends, comments, another program's keys (one with a value
    // of the same name), a value continued over two lines, names in another
    // case, a line that means nothing, and no line end at the very end.
    const std::string edited = "REGEDIT4\r\n"
                               "\r\n"
                               "; my robot\r\n"
                               "[HKEY_CURRENT_USER\\Software\\Other]\r\n"
                               "\"WheelsDiameter\"=dword:00000001\r\n"
                               "\r\n"
                               "[hkey_current_user\\software\\vandermolt\\KELMARIS]\r\n"
                               "; measured in May\r\n"
                               "\"wheelsdiameter\"=hex:00,00,\\\r\n"
                               "  00,00,00,00,f0,3f\r\n"
                               "\"Note\"=\"keep \\\"this\\\"\"\r\n"
                               "this line means nothing\r\n"
                               "\r\n"
                               "[HKEY_CURRENT_USER\\Software\\Other\\Sub]\r\n"
                               "@=\"default\"\r\n"
                               "; the end";
    WriteFile(edited);
    TRegistry reg(file);
    ASSERT_TRUE(reg.OpenKey(Key, false));
    EXPECT_EQ(reg.ReadFloat("WheelsDiameter"), 1.0);
    reg.WriteFloat("WheelsDiameter", 0.1);
    reg.WriteFloat("WheelsDistance", 0.34);
    EXPECT_EQ(ReadText(file), "REGEDIT4\r\n"
                              "\r\n"
                              "; my robot\r\n"
                              "[HKEY_CURRENT_USER\\Software\\Other]\r\n"
                              "\"WheelsDiameter\"=dword:00000001\r\n"
                              "\r\n"
                              "[hkey_current_user\\software\\vandermolt\\KELMARIS]\r\n"
                              "; measured in May\r\n"
                              "\"wheelsdiameter\"=hex:9a,99,99,99,99,99,b9,3f\r\n"
                              "\"Note\"=\"keep \\\"this\\\"\"\r\n"
                              "\"WheelsDistance\"=hex:c3,f5,28,5c,8f,c2,d5,3f\r\n"
                              "this line means nothing\r\n"
                              "\r\n"
                              "[HKEY_CURRENT_USER\\Software\\Other\\Sub]\r\n"
                              "@=\"default\"\r\n"
                              "; the end");
}

// A file cut short by hand or by an editor: its last line continues into
// nothing, or ends in the CR of a CRLF. Each reads as the line without it,
// and a rewrite, which adds lines after it, changes neither that value nor
// swallows the new one, whatever the last line ends with: a line ending in
// two backslashes continues only into the empty line the write puts after
// it, not through it into the written values.
TEST_F(RegistryTest, FileEndingInAContinuationOrALoneCarriageReturn)
{
    for (const std::string& last :
         {std::string("\"V\"=dword:00000007\\"), std::string("\"V\"=dword:00000007\r"),
          std::string("\"V\"=hex(4):07,\\\r\n  00,00,00\\"), std::string("\"V\"=dword:00000007\r\n\"N\"=hex:01,\\\\"),
          std::string("\"V\"=dword:00000007\r\n\"N\"=hex:01,\\\\\r"), std::string("\"V\"=dword:00000007\r\n\"N\"=\"a\\\\\"\\")}) {
        SCOPED_TRACE(last);
        WriteFile("REGEDIT4\r\n\r\n" + KeyLine + "\r\n" + last);
        TRegistry reg(file);
        ASSERT_TRUE(reg.OpenKey(Key, false));
        EXPECT_EQ(IntegerOutcome(reg, "V"), N(7));
        reg.WriteFloat("WheelsDiameter", 0.1);
        reg.BeginUpdate();
        reg.WriteInteger("JoystickCalibrationMinX", -300);
        reg.EndUpdate();

        TRegistry again(file);
        ASSERT_TRUE(again.OpenKey(Key, false));
        EXPECT_EQ(IntegerOutcome(again, "V"), N(7));
        EXPECT_EQ(FloatOutcome(again, "WheelsDiameter"), F(0.1));
        EXPECT_EQ(IntegerOutcome(again, "JoystickCalibrationMinX"), N(-300));
        EXPECT_EQ(ReadText(file).rfind("REGEDIT4\r\n\r\n" + KeyLine + "\r\n" + last, 0), 0u)
            << "the lines that were there stay as they were";
    }
}

TEST_F(RegistryTest, KeyIsAddedToAnotherProgramsFile)
{
    WriteFile("REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Other]\r\n\"A\"=dword:00000001");
    TRegistry reg(file);
    ASSERT_TRUE(reg.OpenKey(Key, true));
    reg.WriteInteger("JoystickCalibrationMinX", -300);
    EXPECT_EQ(ReadText(file), "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Other]\r\n\"A\"=dword:00000001\r\n\r\n" +
                                  KeyLine + "\r\n\"JoystickCalibrationMinX\"=dword:fffffed4\r\n");
}

TEST_F(RegistryTest, LaterOfTwoEqualNamesCounts)
{
    WriteFile("REGEDIT4\n\n" + KeyLine + "\n\"WheelsDistance\"=dword:00000001\n\"WHEELSDISTANCE\"=hex:00,00,00,00,00,00,f0,3f\n");
    TRegistry reg(file);
    ASSERT_TRUE(reg.OpenKey(Key, false));
    EXPECT_EQ(reg.ReadFloat("WheelsDistance"), 1.0);
    reg.WriteFloat("WheelsDistance", 0.34);
    EXPECT_EQ(ReadText(file), Fresh + "\"WheelsDistance\"=dword:00000001\n\"WHEELSDISTANCE\"=hex:c3,f5,28,5c,8f,c2,d5,3f\n");
}

TEST_F(RegistryTest, KeyThatCanBeNeitherOpenedNorCreatedFailsAtTheFirstWrite)
{
    struct Case {
        const char* what;
        std::function<std::string()> prepare;  // gives the file name
    };
    const Case cases[] = {
        {"a file where the folder should be",
         [&] {
             WriteText(dir / "Vandermolt", "x");
             return file;
         }},
        {"a folder nobody may create", [] { return std::string("/proc/kelmaris-test/Vandermolt/Kelmaris.reg"); }},
        {"no configuration folder known", [] { return std::string(); }},
        {"a folder where the file should be",
         [&] {
             std::filesystem::create_directories(file);
             return file;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(dir / "Vandermolt");
        TRegistry reg(c.prepare());
        EXPECT_FALSE(reg.OpenKey(Key, true));
        EXPECT_FALSE(reg.ValueExists("WheelsDiameter"));
        EXPECT_EQ(ErrorOf([&] { reg.ReadFloat("WheelsDiameter"); }), "Failed to get data for 'WheelsDiameter'");
        EXPECT_EQ(ErrorOf([&] { reg.WriteFloat("WheelsDiameter", 0.1); }), "Failed to set data for 'WheelsDiameter'");
        EXPECT_EQ(ErrorOf([&] { reg.WriteInteger("JoystickCalibrationMinX", 1); }),
                  "Failed to set data for 'JoystickCalibrationMinX'");
        reg.BeginUpdate();
        EXPECT_EQ(ErrorOf([&] { reg.WriteFloat("WheelsDistance", 0.1); }), "Failed to set data for 'WheelsDistance'")
            << "no key to collect the batch for";
        EXPECT_EQ(ErrorOf([&] { reg.EndUpdate(); }), "");
    }
    EXPECT_TRUE(std::filesystem::is_directory(file)) << "the folder in the file's place is left alone";
}

TEST_F(RegistryTest, FullDiskFailsTheWriteAndKeepsTheFile)
{
    const std::string old = Fresh + "; " + std::string(3000, '-') + "\n\"WheelsDiameter\"=hex:9a,99,99,99,99,99,b9,3f\n";
    WriteFile(old);
    const int result = WithFileSizeLimit(2048, [&] {
        TRegistry reg(file);
        if (!reg.OpenKey(Key, true))
            return 3;
        const std::string error = ErrorOf([&] { reg.WriteFloat("WheelsDiameter", 0.2); });
        return error == "Failed to set data for 'WheelsDiameter'" ? 0 : 1;
    });
    EXPECT_EQ(result, 0) << "1: wrong or no error, 3: key not opened";
    EXPECT_EQ(ReadText(file), old);
}

TEST_F(RegistryTest, FileThatIsNoRegistryExportIsSetAsideBeforeItIsReplaced)
{
    const char bytes[] = "\x00\x01\x02 binary\n[HKEY_CURRENT_USER\\x]\n";
    const std::string garbage(bytes, sizeof bytes - 1);
    WriteFile(garbage);
    TRegistry reg(file);
    EXPECT_FALSE(reg.OpenKey(Key, false));
    EXPECT_EQ(ReadText(file), garbage) << "opening without creating leaves it alone";

    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        WriteFile(garbage);
        testing::internal::CaptureStderr();
        ASSERT_TRUE(reg.OpenKey(Key, true));
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(ReadText(file), Fresh);
        // Each round keeps its own copy, even within the same second.
        ASSERT_EQ(CountFiles(dir / "Vandermolt", "Kelmaris.reg.bad-"), round);
        std::string aside;
        for (const auto& entry : std::filesystem::directory_iterator(dir / "Vandermolt")) {
            const std::string name = entry.path().string();
            if (name.find(".bad-") != std::string::npos && said.find(name) != std::string::npos)
                aside = name;
        }
        ASSERT_FALSE(aside.empty()) << "the message names where the file went: " << said;
        EXPECT_EQ(ReadText(aside), garbage);
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_EQ(said.back(), '\n');
        EXPECT_FALSE(reg.ValueExists("WheelsDiameter")) << "the settings start from the defaults";
    }
}

// A stray backslash at the end of another key's value (a hand edit) does not
// make the console's key line that value's data: the console's values are
// read, and a rewrite adds none as another key's.
TEST_F(RegistryTest, AStrayBackslashBeforeAKeyLineDoesNotSwallowIt)
{
    const std::string edited = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Other]\n\"A\"=dword:00000001\\\n" + KeyLine +
                               "\n\"WheelsDiameter\"=hex:9a,99,99,99,99,99,b9,3f\n";
    WriteFile(edited);
    {
        TRegistry reg(file);
        ASSERT_TRUE(reg.OpenKey(Key, false));
        EXPECT_EQ(FloatOutcome(reg, "WheelsDiameter"), F(0.1));
        reg.WriteInteger("JoystickCalibrationMinX", -300);
    }
    EXPECT_EQ(ReadText(file), edited + "\"JoystickCalibrationMinX\"=dword:fffffed4\n");
    TRegistry other(file);
    ASSERT_TRUE(other.OpenKey("\\Software\\Other", false));
    EXPECT_EQ(IntegerOutcome(other, "A"), N(1)) << "the other key's value as before";
    EXPECT_FALSE(other.ValueExists("JoystickCalibrationMinX"));
}

// The text as UTF-16LE with a byte-order mark, as the desktop's registry
// editor exports it (ASCII and Czech letters: one unit each).
std::string Utf16Export(const std::u16string& text)
{
    std::string bytes = "\xFF\xFE";
    for (const char16_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return bytes;
}

std::u16string Widened(const std::string& ascii)
{
    return std::u16string(ascii.begin(), ascii.end());
}

// An export of the desktop's registry editor, copied over: its values are
// applied, and it is written back in its own form, so it can be copied back.
TEST_F(RegistryTest, UnicodeExportIsReadAndWrittenBackAsItCame)
{
    const std::u16string text = u"Windows Registry Editor Version 5.00\r\n\r\n" + Widened(KeyLine) +
                                u"\r\n\"Owner\"=\"Žluťoučký kůň\"\r\n"
                                u"\"WheelsDiameter\"=hex:9a,99,99,99,99,99,b9,3f\r\n"
                                u"\"JoystickCalibrationMinX\"=dword:fffffed4\r\n";
    WriteFile(Utf16Export(text));
    {
        TRegistry reg(file);
        ASSERT_TRUE(reg.OpenKey(Key, true));
        EXPECT_EQ(FloatOutcome(reg, "WheelsDiameter"), F(0.1));
        EXPECT_EQ(IntegerOutcome(reg, "JoystickCalibrationMinX"), N(-300));
        reg.WriteFloat("WheelsDistance", 0.34);
    }
    EXPECT_EQ(ReadText(file), Utf16Export(text + u"\"WheelsDistance\"=hex:c3,f5,28,5c,8f,c2,d5,3f\r\n"));
    EXPECT_EQ(CountFiles(dir / "Vandermolt", "Kelmaris.reg.bad-"), 0) << "nothing set aside";

    // One stray byte after the last character (a copy cut short): the
    // export is still read, and written back without it.
    WriteFile(Utf16Export(text) + "x");
    {
        TRegistry cut(file);
        ASSERT_TRUE(cut.OpenKey(Key, true));
        EXPECT_EQ(FloatOutcome(cut, "WheelsDiameter"), F(0.1));
        cut.WriteFloat("WheelsDistance", 0.34);
    }
    EXPECT_EQ(ReadText(file), Utf16Export(text + u"\"WheelsDistance\"=hex:c3,f5,28,5c,8f,c2,d5,3f\r\n"));
    EXPECT_EQ(CountFiles(dir / "Vandermolt", "Kelmaris.reg.bad-"), 0) << "nothing set aside";

    // Cut in the middle of a character pair: no export, kept aside.
    WriteFile(Utf16Export(text).substr(0, 9) + "\x00\xD8");
    testing::internal::CaptureStderr();
    TRegistry cut(file);
    ASSERT_TRUE(cut.OpenKey(Key, true));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(ReadText(file), Fresh);
    EXPECT_EQ(CountFiles(dir / "Vandermolt", "Kelmaris.reg.bad-"), 1);
}

TEST_F(RegistryTest, EmptyOrCommentOnlyFileIsNoGarbage)
{
    struct Case {
        std::string text, after;
    };
    const Case cases[] = {
        {"", Fresh},
        {"\n\n  \n", Fresh},
        {"; only a note\n", "REGEDIT4\n; only a note\n\n" + KeyLine + "\n"},
    };
    for (const Case& c : cases) {
        WriteFile(c.text);
        TRegistry reg(file);
        testing::internal::CaptureStderr();
        ASSERT_TRUE(reg.OpenKey(Key, true));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(ReadText(file), c.after);
        EXPECT_EQ(CountFiles(dir / "Vandermolt", "Kelmaris.reg.bad-"), 0);
    }
}

// The console's twelve values as it writes them at exit.
void WriteTwelve(TRegistry& reg, int k)
{
    const char* doubles[] = {"WheelsDistance", "WheelsDiameter", "WheelsMinRevolutions", "WheelsMaxRevolutions"};
    const char* integers[] = {"JoystickCalibrationMinX", "JoystickCalibrationMinY", "JoystickCalibrationMaxX",
                              "JoystickCalibrationMaxY"};
    const char* limits[] = {"MoveSpeedMin", "MoveSpeedMax", "RotateSpeedMin", "RotateSpeedMax"};
    for (const char* name : doubles)
        reg.WriteFloat(name, k + 0.5);
    for (const char* name : integers)
        reg.WriteInteger(name, -k);
    for (const char* name : limits)
        reg.WriteFloat(name, k / 8.0);
}

// The twelve values' names and what reading each gives, in the order the
// console reads them.
std::vector<std::string> ReadTwelve(const TRegistry& reg)
{
    std::vector<std::string> out;
    for (const char* name : {"WheelsDistance", "WheelsDiameter", "WheelsMinRevolutions", "WheelsMaxRevolutions"})
        out.push_back(FloatOutcome(reg, name));
    for (const char* name : {"JoystickCalibrationMinX", "JoystickCalibrationMinY", "JoystickCalibrationMaxX",
                             "JoystickCalibrationMaxY"})
        out.push_back(IntegerOutcome(reg, name));
    for (const char* name : {"MoveSpeedMin", "MoveSpeedMax", "RotateSpeedMin", "RotateSpeedMax"})
        out.push_back(FloatOutcome(reg, name));
    return out;
}

// The settings file cut short at every byte, as a hand edit or a copy that
// stopped may leave it. What is whole before the cut reads as written, what
// was cut away is missing, the value cut in two reads as some number or an
// error; nothing else happens. The console's write at exit then leaves a file
// with all twelve values whole, and the lines before the cut where they were.
TEST_F(RegistryTest, FileCutAnywhereReadsWhatIsWholeAndTheNextWriteRepairsIt)
{
    {
        TRegistry reg(file);
        ASSERT_TRUE(reg.OpenKey(Key, true));
        reg.BeginUpdate();
        WriteTwelve(reg, 2);
        reg.EndUpdate();
    }
    const std::string whole = ReadText(file);
    std::vector<std::string> written;
    {
        TRegistry reg(file);
        ASSERT_TRUE(reg.OpenKey(Key, false));
        written = ReadTwelve(reg);
    }
    // Where each value's line ends (its line end included).
    std::vector<std::size_t> lineEnds;
    for (std::size_t pos = whole.find("\n\"", 0); pos != std::string::npos; pos = whole.find("\n\"", pos + 1))
        lineEnds.push_back(whole.find('\n', pos + 1) + 1);
    ASSERT_EQ(lineEnds.size(), 12u);
    const std::string missing = "Failed to get data for ";

    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut) + ": ..." + whole.substr(cut > 20 ? cut - 20 : 0, std::min<std::size_t>(cut, 20)));
        for (const auto& entry : std::filesystem::directory_iterator(dir / "Vandermolt"))
            std::filesystem::remove(entry.path());
        WriteFile(whole.substr(0, cut));

        // A cut within the header leaves no registry file: it is set aside
        // with a line on standard error, and the values start missing.
        testing::internal::CaptureStderr();
        TRegistry reg(file);
        ASSERT_TRUE(reg.OpenKey(Key, true));
        testing::internal::GetCapturedStderr();
        const std::vector<std::string> read = ReadTwelve(reg);
        for (std::size_t i = 0; i < 12; ++i) {
            const std::size_t lineStart = i == 0 ? whole.rfind('\n', lineEnds[0] - 2) + 1 : lineEnds[i - 1];
            if (cut >= lineEnds[i] - 1)  // whole, perhaps without its line end
                EXPECT_EQ(read[i], written[i]) << "value " << i;
            else if (cut <= lineStart)
                EXPECT_EQ(read[i].rfind(missing, 0), 0u) << "value " << i << ": " << read[i];
            else
                EXPECT_TRUE(read[i].rfind("= ", 0) == 0 || read[i].rfind(missing, 0) == 0 ||
                            read[i].rfind("Invalid data type for ", 0) == 0)
                    << "value " << i << ": " << read[i];
        }

        reg.BeginUpdate();
        WriteTwelve(reg, 2);
        reg.EndUpdate();
        TRegistry again(file);
        ASSERT_TRUE(again.OpenKey(Key, false));
        EXPECT_EQ(ReadTwelve(again), written);
        if (cut >= 8) {
            const std::size_t kept = whole.rfind('\n', cut - 1) + 1;
            EXPECT_EQ(ReadText(file).substr(0, kept), whole.substr(0, kept)) << "the whole lines before the cut stay";
        }
    }
}

TEST_F(RegistryTest, BatchWritesTheFileOnceAtItsEnd)
{
    TRegistry reg(file);
    ASSERT_TRUE(reg.OpenKey(Key, true));
    reg.WriteInteger("JoystickCalibrationMinX", 7);
    const std::string before = ReadText(file);
    reg.BeginUpdate();
    WriteTwelve(reg, 3);
    reg.BeginUpdate();
    reg.WriteFloat("Extra", 1.0);
    reg.EndUpdate();
    EXPECT_EQ(ReadText(file), before) << "nothing written before the outermost EndUpdate";
    EXPECT_EQ(reg.ReadInteger("JoystickCalibrationMinX"), -3) << "reads see the batch";
    EXPECT_TRUE(reg.ValueExists("rotatespeedmax"));
    reg.EndUpdate();

    TRegistry other(file);
    ASSERT_TRUE(other.OpenKey(Key, false));
    EXPECT_EQ(other.ReadInteger("JoystickCalibrationMinX"), -3);
    EXPECT_EQ(other.ReadFloat("WheelsDistance"), 3.5);
    EXPECT_EQ(other.ReadFloat("RotateSpeedMax"), 3 / 8.0);
    EXPECT_EQ(other.ReadFloat("Extra"), 1.0);
}

TEST_F(RegistryTest, FailedBatchNamesItsFirstValueAndEnds)
{
    TRegistry reg(file);
    ASSERT_TRUE(reg.OpenKey(Key, true));
    reg.BeginUpdate();
    WriteTwelve(reg, 1);
    // The file turns into something that must not be replaced.
    std::filesystem::remove(file);
    std::filesystem::create_directory(file);
    EXPECT_EQ(ErrorOf([&] { reg.EndUpdate(); }), "Failed to set data for 'WheelsDistance'");
    EXPECT_FALSE(reg.ValueExists("WheelsDistance")) << "the batch is over";
    EXPECT_EQ(ErrorOf([&] { reg.WriteFloat("WheelsDiameter", 0.1); }), "Failed to set data for 'WheelsDiameter'");
}

TEST_F(RegistryTest, ClosingOrDestroyingWritesAnUnfinishedBatch)
{
    {
        TRegistry reg(file);
        ASSERT_TRUE(reg.OpenKey(Key, true));
        reg.BeginUpdate();
        reg.WriteInteger("A", 1);
        reg.CloseKey();
        ASSERT_TRUE(reg.OpenKey(Key, false));
        EXPECT_EQ(reg.ReadInteger("A"), 1);
        reg.BeginUpdate();
        reg.WriteInteger("B", 2);
    }
    TRegistry reg(file);
    ASSERT_TRUE(reg.OpenKey(Key, false));
    EXPECT_EQ(reg.ReadInteger("B"), 2);
}

TEST_F(RegistryTest, KillDuringWritesLeavesTheOldOrTheNewFileWhole)
{
    // A long comment makes each rewrite take a while, so that the kills
    // land in the middle of one.
    std::string note;
    for (int k = 0; k < 1000; ++k)
        note += "; note line " + std::to_string(k) + " that every rewrite has to copy\n";
    {
        WriteFile("REGEDIT4\n\n" + note + "\n" + KeyLine + "\n");
        TRegistry reg(file);
        ASSERT_TRUE(reg.OpenKey(Key, false));
        WriteTwelve(reg, 0);
    }
    const std::size_t size = ReadText(file).size();  // the same for every k

    // The kills fall anywhere within about two rounds of writing, however
    // fast this machine and this build write.
    const auto start = std::chrono::steady_clock::now();
    {
        TRegistry reg(file);
        ASSERT_TRUE(reg.OpenKey(Key, false));
        WriteTwelve(reg, 0);
        reg.BeginUpdate();
        WriteTwelve(reg, 0);
        reg.EndUpdate();
    }
    const auto round = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);

    std::random_device seedSource;
    const unsigned seed = seedSource();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    int last = 0;
    std::uniform_int_distribution<long> delay(1000, 2 * round.count() + 20000);
    for (int kill = 0; kill < 25; ++kill) {
        const pid_t pid = StartChild([&] {
            TRegistry reg(file);
            if (!reg.OpenKey(Key, false))
                return 1;
            for (int k = -reg.ReadInteger("JoystickCalibrationMinX") + 1;; ++k) {
                // Alternately one batch and twelve single writes.
                if (k % 2 == 0) {
                    reg.BeginUpdate();
                    WriteTwelve(reg, k);
                    reg.EndUpdate();
                } else {
                    WriteTwelve(reg, k);
                }
            }
        });
        ASSERT_GE(pid, 0);
        std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself";

        const std::string text = ReadText(file);
        ASSERT_EQ(text.size(), size) << "kill " << kill;
        ASSERT_NE(text.find(note), std::string::npos);
        TRegistry reg(file);
        ASSERT_TRUE(reg.OpenKey(Key, false));
        const int k = -reg.ReadInteger("JoystickCalibrationMinX");
        EXPECT_GE(k, last) << "never older than what was there";
        // A batch (even k) is all or nothing. Single writes (odd k) go in
        // order, the doubles before the integer read here: after a batch the
        // next round's doubles may already be there, after single writes the
        // next batch has not begun.
        for (const char* name : {"WheelsDistance", "WheelsDiameter", "WheelsMinRevolutions", "WheelsMaxRevolutions"}) {
            const double v = reg.ReadFloat(name);
            EXPECT_TRUE(v == k + 0.5 || (k % 2 == 0 && v == k + 1.5)) << name << " " << v << " at " << k;
        }
        if (k % 2 == 0 && k > 0) {
            for (const char* name : {"MoveSpeedMin", "RotateSpeedMax"})
                EXPECT_EQ(reg.ReadFloat(name), k / 8.0) << name << " after the batch of " << k;
        }
        last = k;
    }
    EXPECT_GT(last, 0) << "the writers wrote nothing";
}

// Consoles started together on a missing file: each restores the twelve
// values (exists? else write the default; then read), then writes values of
// its own one by one. Every read succeeds, and every value any of them wrote
// is in the file at the end: no rewrite removed another's.
TEST_F(RegistryTest, ConsolesStartedTogetherLoseNothing)
{
    const char* const shared[] = {"WheelsDiameter", "WheelsDistance", "WheelsMinRevolutions", "WheelsMaxRevolutions",
                                  "MoveSpeedMin", "MoveSpeedMax", "RotateSpeedMin", "RotateSpeedMax"};
    constexpr int Consoles = 3;
    constexpr int Own = 8;
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::filesystem::remove_all(dir / "Vandermolt");
        int start[2];
        ASSERT_EQ(::pipe(start), 0);
        std::vector<pid_t> consoles;
        for (int c = 0; c < Consoles; ++c) {
            consoles.push_back(StartChild([&] {
                ::close(start[1]);
                char go;
                if (::read(start[0], &go, 1) != 0)
                    return 2;
                TRegistry reg(file);
                if (!reg.OpenKey(Key, true))
                    return 3;
                for (const char* name : shared) {
                    if (!reg.ValueExists(name))
                        reg.WriteFloat(name, 0.25);
                    if (reg.ReadFloat(name) != 0.25)
                        return 4;
                }
                for (int k = 0; k < Own; ++k)
                    reg.WriteInteger("C" + std::to_string(c) + "V" + std::to_string(k), c * 100 + k);
                return 0;
            }));
        }
        ::close(start[0]);
        ::close(start[1]);  // all of them go
        for (pid_t console : consoles)
            EXPECT_EQ(WaitForChild(console), 0);

        TRegistry reg(file);
        ASSERT_TRUE(reg.OpenKey(Key, false));
        for (const char* name : shared)
            EXPECT_EQ(FloatOutcome(reg, name), F(0.25)) << name;
        for (int c = 0; c < Consoles; ++c)
            for (int k = 0; k < Own; ++k) {
                const std::string name = "C" + std::to_string(c) + "V" + std::to_string(k);
                EXPECT_EQ(IntegerOutcome(reg, name), N(c * 100 + k)) << name;
            }
        if (HasFailure())
            break;
    }
}

} // namespace
