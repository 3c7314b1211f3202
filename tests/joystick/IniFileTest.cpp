#include "platform/settings/IniFile.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

using platform::TIniFile;

namespace {

// Everything a hand-kept file may hold besides the keys: comments, blank
// lines, a line that is no key at all, other sections, Windows line ends, odd
// spacing, and a last line without a line end.
const std::string HandKept = "; calibration of the left stick\r\n"
                             "[Other]\r\n"
                             "A = 1\r\n"
                             "not a key line\r\n"
                             "\r\n"
                             "[range]\r\n"
                             "  MaxZ = 0x7D00\r\n"
                             "MinZ=3\r\n"
                             "; keep this note\r\n"
                             "\r\n"
                             "[Last]\r\n"
                             "Q=2\r\n"
                             "; trailing comment";

TEST(IniFileTest, ReplacingAKeyChangesOnlyItsLine)
{
    TempDir dir;
    const std::string file = dir / "a.INI";
    WriteText(file, HandKept);
    TIniFile ini(file);
    ini.WriteInteger("RANGE", "maxz", 5);
    std::string expected = HandKept;
    expected.replace(expected.find("  MaxZ = 0x7D00"), 15, "MaxZ=5");
    EXPECT_EQ(ReadText(file), expected);
}

TEST(IniFileTest, MissingKeyGoesAfterTheLastKeyOfItsSection)
{
    TempDir dir;
    const std::string file = dir / "a.INI";
    WriteText(file, HandKept);
    TIniFile ini(file);
    ini.WriteInteger("Range", "MaxLeftUPX", -32767);
    std::string expected = HandKept;
    expected.insert(expected.find("; keep this note"), "MaxLeftUPX=-32767\r\n");
    EXPECT_EQ(ReadText(file), expected);
}

TEST(IniFileTest, MissingSectionIsAppendedWithTheNameAsGiven)
{
    TempDir dir;
    const std::string file = dir / "a.INI";
    WriteText(file, HandKept);
    TIniFile ini(file);
    ini.WriteInteger("Center", "CenterX", 12);
    ini.WriteInteger("center", "CenterY", -3);
    EXPECT_EQ(ReadText(file), HandKept + "\r\n\r\n[Center]\r\nCenterX=12\r\nCenterY=-3\r\n");
}

TEST(IniFileTest, MissingFileIsCreated)
{
    TempDir dir;
    const std::string file = dir / "new.INI";
    TIniFile ini(file);
    ini.WriteInteger("Range", "MaxZ", 32000);
    ini.WriteInteger("range", "MinZ", 0);
    EXPECT_EQ(ReadText(file), "[Range]\nMaxZ=32000\nMinZ=0\n");
}

// A calibration an editor saved as UTF-16LE (with its mark, as Windows'
// Notepad does): its values are read, and a write keeps the file UTF-16LE,
// never with 8-bit lines added to it. One stray byte at its end costs
// nothing.
TEST(IniFileTest, AUtf16FileIsReadAndWrittenBackAsItCame)
{
    const auto utf16 = [](const std::string& ascii) {
        std::string bytes = "\xFF\xFE";
        for (const char c : ascii) {
            bytes += c;
            bytes += '\0';
        }
        return bytes;
    };
    for (const std::string& stray : {std::string(), std::string("x")}) {
        SCOPED_TRACE(stray.empty() ? "whole" : "a stray byte at the end");
        TempDir dir;
        const std::string file = dir / "prog.INI";
        WriteText(file, utf16("[Range]\r\nMaxZ=7000\r\n") + stray);
        TIniFile ini(file);
        EXPECT_EQ(ini.ReadInteger("Range", "MaxZ", 0), 7000);
        ini.WriteInteger("Range", "MinZ", -5);
        ini.WriteInteger("Center", "CenterX", 12);
        EXPECT_EQ(ReadText(file), utf16("[Range]\r\nMaxZ=7000\r\nMinZ=-5\r\n\r\n[Center]\r\nCenterX=12\r\n"));
    }
}

// A UTF-16 calibration that is not well-formed (a character pair cut in
// two, or big-endian as some editors offer) cannot be read as text; a write
// must not add 8-bit lines to it either, which leaves a file in two
// encodings that no editor shows whole: it is left as it was.
TEST(IniFileTest, AUtf16FileThatCannotBeReadGetsNo8BitLines)
{
    const auto utf16 = [](const std::string& ascii, bool bigEndian) {
        std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
        for (const char c : ascii) {
            bytes += bigEndian ? '\0' : c;
            bytes += bigEndian ? c : '\0';
        }
        return bytes;
    };
    const std::pair<const char*, std::string> cases[] = {
        {"a pair cut in two", utf16("[Range]\r\nMaxZ=7000\r\n", false) + std::string("\x3D\xD8", 2)},
        {"big-endian", utf16("[Range]\r\nMaxZ=7000\r\n", true)},
    };
    for (const auto& [what, content] : cases) {
        SCOPED_TRACE(what);
        TempDir dir;
        const std::string file = dir / "prog.INI";
        WriteText(file, content);
        try {
            TIniFile ini(file);
            ini.WriteInteger("Range", "MinZ", -5);
        } catch (const TIniFile::EWriteError&) {
        }
        const std::string after = ReadText(file);
        EXPECT_EQ(after.find("MinZ=-5"), std::string::npos) << "8-bit lines added to a UTF-16 file";
    }
}

TEST(IniFileTest, FileEndingInALoneCarriageReturnReadsTheSameBeforeAndAfterAWrite)
{
    // A CRLF file cut after its last CR.
    TempDir dir;
    const std::string file = dir / "a.INI";
    WriteText(file, "[Range]\r\nMinZ=3\r\n[Center]\r\nCenterX=5\r");
    TIniFile ini(file);
    EXPECT_EQ(ini.ReadInteger("Center", "CenterX", -1), 5);
    ini.WriteInteger("Center", "CenterY", 9);
    ini.WriteInteger("Range", "MaxZ", 32000);
    EXPECT_EQ(ini.ReadInteger("Center", "CenterX", -1), 5);
    EXPECT_EQ(ini.ReadInteger("Center", "CenterY", -1), 9);
    EXPECT_EQ(ReadText(file), "[Range]\r\nMinZ=3\r\nMaxZ=32000\r\n[Center]\r\nCenterX=5\r\r\nCenterY=9\r\n");
}

TEST(IniFileTest, NamesCompareWithoutCaseAndTheFirstSectionWins)
{
    TempDir dir;
    const std::string file = dir / "a.INI";
    WriteText(file, "[Range]\nmaxz=1\nOnly=7\n[Center]\nMaxZ=2\n[RANGE]\nMaxZ=3\nLater=4\n");
    const TIniFile ini(file);
    EXPECT_EQ(ini.ReadInteger("range", "MAXZ", -1), 1);
    EXPECT_EQ(ini.ReadInteger("rAnGe", "only", -1), 7);
    EXPECT_EQ(ini.ReadInteger("center", "maxz", -1), 2);
    EXPECT_EQ(ini.ReadInteger("Center", "Only", -1), -1) << "a key of another section";
}

TEST(IniFileTest, MissingFileSectionKeyOrNumberGiveTheDefault)
{
    TempDir dir;
    const std::string file = dir / "a.INI";
    EXPECT_EQ(TIniFile(file).ReadInteger("Range", "MaxZ", 32000), 32000) << "no file";
    WriteText(file, "[Range]\nMaxZ=abc\nMinZ=\nOk=0x7D00\n");
    const TIniFile ini(file);
    EXPECT_EQ(ini.ReadInteger("Center", "CenterX", -5), -5) << "no section";
    EXPECT_EQ(ini.ReadInteger("Range", "MaxLeftUPX", -32767), -32767) << "no key";
    EXPECT_EQ(ini.ReadInteger("Range", "MaxZ", 32000), 32000) << "not a number";
    EXPECT_EQ(ini.ReadInteger("Range", "MinZ", 9), 9) << "empty value";
    EXPECT_EQ(ini.ReadInteger("Range", "Ok", 0), 32000);
}

TEST(IniFileTest, ValuesAreTrimmedAndUnquoted)
{
    TempDir dir;
    const std::string file = dir / "a.INI";
    WriteText(file, "[S]\n  A =  12  \r\nB=\"0x10\"\nC=' 7'\n");
    const TIniFile ini(file);
    EXPECT_EQ(ini.ReadInteger("S", "A", 0), 12);
    EXPECT_EQ(ini.ReadInteger("S", "B", 0), 16);
    EXPECT_EQ(ini.ReadString("S", "C", ""), " 7");
}

TEST(IniFileTest, IntegersAreDecimalOrHexadecimal)
{
    struct Case {
        const char* text;
        std::optional<std::int32_t> value;
    };
    const Case cases[] = {
        {"32000", 32000},         {"-32767", -32767},        {"+5", 5},
        {"0x7D00", 32000},        {"0X7d00", 32000},         {"$7D00", 32000},
        {"-$10", -16},            {"$FFFFFFFF", -1},         {"0x00007D00", 32000},
        {"2147483647", INT32_MAX}, {"-2147483648", INT32_MIN}, {"2147483648", std::nullopt},
        {"0x1FFFFFFFF", std::nullopt}, {"", std::nullopt},   {"abc", std::nullopt},
        {"12abc", std::nullopt},  {"0x", std::nullopt},      {"$", std::nullopt},
        {"-", std::nullopt},      {"7D00", std::nullopt},    {"1.5", std::nullopt},
        {" 1", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TIniFile::ParseInteger(c.text), c.value) << '"' << c.text << '"';
}

TEST(IniFileTest, FailedWriteNamesTheFile)
{
    TempDir dir;
    const std::string file = dir / "missing-folder/prog.INI";
    TIniFile ini(file);
    try {
        ini.WriteInteger("Range", "MaxZ", 1);
        FAIL() << "no error raised";
    } catch (const TIniFile::EWriteError& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to write to " + file);
        EXPECT_EQ(e.Reason(), file + " was not written: its folder " + dir / "missing-folder does not exist");
    }
}

TEST(IniFileTest, UnreadableFileIsNotReplaced)
{
    // A directory where the file should be: it can be opened but not read,
    // and must not be treated as an empty file.
    TempDir dir;
    const std::string file = dir / "prog.INI";
    std::filesystem::create_directory(file);
    WriteText(dir / "prog.INI/inside", "x");
    TIniFile ini(file);
    EXPECT_THROW(ini.WriteInteger("Range", "MaxZ", 1), TIniFile::EWriteError);
    EXPECT_EQ(ReadText(dir / "prog.INI/inside"), "x");
    EXPECT_EQ(ini.ReadInteger("Range", "MaxZ", 77), 77);
}

} // namespace
