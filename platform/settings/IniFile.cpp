#include "platform/settings/IniFile.h"

#include "platform/settings/AtomicFile.h"
#include "platform/settings/SettingsText.h"

#include <vector>

namespace platform {

namespace {

using settingstext::SameName;
using settingstext::Trim;

// One line of the file: its text and the line end that followed it ("" for a
// last line without one), so that the file can be put back byte for byte.
struct Line {
    std::string text;
    std::string eol;
};

enum class Kind { Other, Section, Key };

struct Parsed {
    Kind kind = Kind::Other;
    std::string name;   // section or key name
    std::string value;  // key value, trimmed
};

Parsed Parse(const std::string& raw, bool first)
{
    std::string text = raw;
    // A byte-order mark some editors put in front of the first line.
    if (first && text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        text.erase(0, 3);
    const std::string t = Trim(text);
    Parsed p;
    if (t.empty() || t[0] == ';' || t[0] == '#')
        return p;
    if (t[0] == '[') {
        const std::size_t close = t.find(']');
        p.kind = Kind::Section;
        p.name = Trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
        return p;
    }
    const std::size_t eq = t.find('=');
    if (eq == std::string::npos)
        return p;
    p.kind = Kind::Key;
    p.name = Trim(t.substr(0, eq));
    p.value = Trim(t.substr(eq + 1));
    if (p.value.size() >= 2 && (p.value.front() == '"' || p.value.front() == '\'') &&
        p.value.back() == p.value.front())
        p.value = p.value.substr(1, p.value.size() - 2);
    return p;
}

std::vector<Line> Split(const std::string& content)
{
    std::vector<Line> lines;
    std::size_t pos = 0;
    while (pos < content.size()) {
        const std::size_t nl = content.find('\n', pos);
        if (nl == std::string::npos) {
            lines.push_back({content.substr(pos), ""});
            break;
        }
        if (nl > pos && content[nl - 1] == '\r')
            lines.push_back({content.substr(pos, nl - 1 - pos), "\r\n"});
        else
            lines.push_back({content.substr(pos, nl - pos), "\n"});
        pos = nl + 1;
    }
    return lines;
}

// Index of the first line of Section's header, or -1.
std::ptrdiff_t FindSection(const std::vector<Line>& lines, const std::string& section)
{
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Parsed p = Parse(lines[i].text, i == 0);
        if (p.kind == Kind::Section && SameName(p.name, section))
            return static_cast<std::ptrdiff_t>(i);
    }
    return -1;
}

} // namespace

TIniFile::TIniFile(std::string FileName) : fileName_(std::move(FileName)) {}

std::string TIniFile::ReadString(const std::string& Section, const std::string& Ident,
                                 const std::string& Default) const
{
    std::string content;
    if (!Content(content))
        return Default;
    const std::vector<Line> lines = Split(content);
    const std::ptrdiff_t header = FindSection(lines, Section);
    if (header < 0)
        return Default;
    for (std::size_t i = static_cast<std::size_t>(header) + 1; i < lines.size(); ++i) {
        const Parsed p = Parse(lines[i].text, false);
        if (p.kind == Kind::Section)
            break;
        if (p.kind == Kind::Key && SameName(p.name, Ident))
            return p.value;
    }
    return Default;
}

std::int32_t TIniFile::ReadInteger(const std::string& Section, const std::string& Ident,
                                   std::int32_t Default) const
{
    // A missing key is told from a present one by the empty text, which is
    // never an integer anyway.
    const std::optional<std::int32_t> v = ParseInteger(ReadString(Section, Ident, std::string()));
    return v ? *v : Default;
}

void TIniFile::WriteString(const std::string& Section, const std::string& Ident, const std::string& Value)
{
    std::string content;
    // A file that exists but cannot be read must not be replaced by one that
    // holds this key alone.
    if (!Content(content))
        throw EWriteError(WriteFailure());
    std::vector<Line> lines = Split(content);

    // New lines take the file's own line end.
    std::string eol = "\n";
    for (const Line& l : lines) {
        if (!l.eol.empty()) {
            eol = l.eol;
            break;
        }
    }

    const std::ptrdiff_t header = FindSection(lines, Section);
    if (header < 0) {
        if (!lines.empty() && lines.back().eol.empty())
            lines.back().eol = eol;
        if (!lines.empty() && !Trim(lines.back().text).empty())
            lines.push_back({"", eol});
        lines.push_back({"[" + Section + "]", eol});
        lines.push_back({Ident + "=" + Value, eol});
    } else {
        std::size_t insertAt = static_cast<std::size_t>(header) + 1;
        bool replaced = false;
        for (std::size_t i = insertAt; i < lines.size(); ++i) {
            const Parsed p = Parse(lines[i].text, false);
            if (p.kind == Kind::Section)
                break;
            if (p.kind != Kind::Key)
                continue;
            if (SameName(p.name, Ident)) {
                lines[i].text = p.name + "=" + Value;
                replaced = true;
                break;
            }
            insertAt = i + 1;
        }
        if (!replaced) {
            if (lines[insertAt - 1].eol.empty())
                lines[insertAt - 1].eol = eol;
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insertAt), Line{Ident + "=" + Value, eol});
        }
    }

    std::string out;
    for (const Line& l : lines)
        out += l.text + l.eol;
    if (updateDepth_ > 0) {
        batch_ = std::move(out);
        batchLoaded_ = true;
        return;
    }
    if (AtomicFile::Replace(fileName_, out) != 0)
        throw EWriteError(WriteFailure());
}

bool TIniFile::Content(std::string& content) const
{
    if (batchLoaded_) {
        content = batch_;
        return true;
    }
    // A missing file reads as an empty one.
    return AtomicFile::Read(fileName_, content) != AtomicFile::ReadResult::Failed;
}

void TIniFile::BeginUpdate()
{
    ++updateDepth_;
}

void TIniFile::EndUpdate()
{
    if (updateDepth_ == 0 || --updateDepth_ > 0)
        return;
    const bool changed = batchLoaded_;
    batchLoaded_ = false;
    const std::string out = std::move(batch_);
    batch_.clear();
    if (changed && AtomicFile::Replace(fileName_, out) != 0)
        throw EWriteError(WriteFailure());
}

void TIniFile::WriteInteger(const std::string& Section, const std::string& Ident, std::int32_t Value)
{
    WriteString(Section, Ident, std::to_string(Value));
}

std::optional<std::int32_t> TIniFile::ParseInteger(const std::string& Text)
{
    std::size_t i = 0;
    bool negative = false;
    if (i < Text.size() && (Text[i] == '+' || Text[i] == '-')) {
        negative = Text[i] == '-';
        ++i;
    }
    bool hex = false;
    if (Text.compare(i, 2, "0x") == 0 || Text.compare(i, 2, "0X") == 0) {
        hex = true;
        i += 2;
    } else if (i < Text.size() && Text[i] == '$') {
        hex = true;
        i += 1;
    }
    if (i == Text.size())
        return std::nullopt;
    const std::uint64_t limit = hex ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
    std::uint64_t v = 0;
    for (; i < Text.size(); ++i) {
        const char c = Text[i];
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (hex && c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (hex && c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            return std::nullopt;
        v = v * (hex ? 16 : 10) + digit;
        if (v > limit)
            return std::nullopt;
    }
    // Two's complement wrap-around, as hexadecimal values of 8 digits mean.
    std::uint32_t bits = static_cast<std::uint32_t>(v);
    if (negative)
        bits = 0u - bits;
    return static_cast<std::int32_t>(bits);
}

} // namespace platform
