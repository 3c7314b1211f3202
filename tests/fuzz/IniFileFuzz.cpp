// A calibration file as anyone may have edited it: any bytes at all. Every
// read must give a value or the default, ReadInteger must agree with
// ParseInteger, a write must read back and leave every other key reading as
// it did; and ParseInteger itself must agree with a plain reading of the
// integer forms it accepts.
#include "platform/settings/IniFile.h"
#include "platform/settings/SettingsText.h"

#include "FuzzSupport.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

using platform::TIniFile;
using fuzzsupport::Require;

namespace {

struct Name {
    const char* section;
    const char* ident;
};

// The component's own keys and a few short ones the seeds use.
const Name ReadNames[] = {
    {"Range", "MaxLeftUPX"}, {"range", "MaxZ"}, {"Center", "CenterY"}, {"S", "A"}, {"", ""}, {"S", ""},
};

// ParseInteger's forms written out the plain way: a sign, then decimal
// digits, or "0x", "0X" or "$" and at most 8 hexadecimal digits' worth.
std::optional<std::int32_t> Reference(const std::string& text)
{
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    int base = 10;
    if (text.compare(i, 2, "0x") == 0 || text.compare(i, 2, "0X") == 0) {
        base = 16;
        i += 2;
    } else if (i < text.size() && text[i] == '$') {
        base = 16;
        i += 1;
    }
    const std::string digits = text.substr(i);
    if (digits.empty())
        return std::nullopt;
    for (char c : digits) {
        const bool ok = base == 10 ? (c >= '0' && c <= '9') : std::isxdigit(static_cast<unsigned char>(c)) != 0;
        if (!ok)
            return std::nullopt;
    }
    errno = 0;
    const unsigned long long v = std::strtoull(digits.c_str(), nullptr, base);
    if (errno == ERANGE)
        return std::nullopt;
    if (base == 16) {
        if (v > 0xFFFFFFFFull)
            return std::nullopt;
        const std::uint32_t bits = static_cast<std::uint32_t>(v);
        return static_cast<std::int32_t>(negative ? 0u - bits : bits);
    }
    if (v > (negative ? 2147483648ull : 2147483647ull))
        return std::nullopt;
    return static_cast<std::int32_t>(negative ? -static_cast<long long>(v) : static_cast<long long>(v));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const fuzzsupport::ScratchFolder folder;
    const std::string content(reinterpret_cast<const char*>(data), size);

    // The whole input as an integer's text, and each line of it.
    Require(TIniFile::ParseInteger(content) == Reference(content), "ParseInteger disagrees on '" + content + "'");
    for (std::size_t pos = 0; pos < content.size();) {
        const std::size_t nl = content.find('\n', pos);
        const std::string line = content.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        Require(TIniFile::ParseInteger(line) == Reference(line), "ParseInteger disagrees on '" + line + "'");
        pos = nl == std::string::npos ? content.size() : nl + 1;
    }

    const std::string file = folder / "prog.INI";
    fuzzsupport::WriteFile(file, content);
    TIniFile ini(file);
    std::vector<std::string> before;
    for (const Name& n : ReadNames) {
        const std::string text = ini.ReadString(n.section, n.ident, "\x01missing");
        before.push_back(text);
        const std::optional<std::int32_t> parsed = TIniFile::ParseInteger(text);
        Require(ini.ReadInteger(n.section, n.ident, 12345) == (text == "\x01missing" || !parsed ? 12345 : *parsed),
                "ReadInteger disagrees with ReadString");
    }

    const std::int32_t writtenInteger = static_cast<std::int32_t>(size) * -31;
    try {
        ini.WriteInteger("Range", "MaxRightDownX", writtenInteger);
        ini.BeginUpdate();
        ini.WriteString("Center", "CenterX", "0x7D00");
        ini.WriteInteger("Range", "MinZ", 7);
        ini.EndUpdate();
    } catch (const TIniFile::EWriteError& e) {
        // Only a file marked as UTF-16 that cannot be read so is refused
        // (8-bit lines after its own would leave it unreadable), and it is
        // left exactly as it was.
        Require(platform::settingstext::HasUtf16Mark(content), std::string("a write refused: ") + e.what());
        Require(fuzzsupport::ReadFile(file) == content, "a refused write changed the file");
        return 0;
    }

    const TIniFile again(file);
    Require(again.ReadInteger("RANGE", "maxrightdownx", 0) == writtenInteger, "the written integer reads back differently");
    Require(again.ReadString("Center", "CenterX", "") == "0x7D00", "the written text reads back differently");
    Require(again.ReadInteger("Range", "MinZ", 0) == 7, "the batch's integer reads back differently");
    for (std::size_t i = 0; i < before.size(); ++i) {
        const std::string after = again.ReadString(ReadNames[i].section, ReadNames[i].ident, "\x01missing");
        Require(after == before[i], std::string("key [") + ReadNames[i].section + "] " + ReadNames[i].ident +
                                        " changed by a write to others: '" + before[i] + "' -> '" + after + "'");
    }
    folder.Clear();
    return 0;
}
