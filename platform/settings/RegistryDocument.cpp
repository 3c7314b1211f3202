#include "platform/settings/RegistryDocument.h"

#include "platform/Hexadecimal.h"
#include "platform/settings/SettingsText.h"

#include <algorithm>
#include <optional>
#include <string_view>

namespace platform {

namespace {

using settingstext::IsBlank;
using settingstext::SameName;
using settingstext::Trim;
using settingstext::TrimmedView;
using Entry = RegistryDocument::Entry;

bool StartsWithNoCase(const std::string& s, const std::string& prefix)
{
    return s.size() >= prefix.size() && SameName(s.substr(0, prefix.size()), prefix);
}

std::optional<std::vector<std::uint8_t>> ParseHexBytes(const std::string& list)
{
    std::vector<std::uint8_t> bytes;
    const std::string all = Trim(list);
    if (all.empty())
        return bytes;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t comma = all.find(',', pos);
        const std::string item = Trim(all.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos));
        const std::optional<std::uint64_t> byte = ParseHex(item, 2);
        if (!byte)
            return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(*byte));
        if (comma == std::string::npos)
            return bytes;
        pos = comma + 1;
    }
}

// The value name at the start of a trimmed line: "name" with escapes, or @.
// Returns the position after it, or npos when the line is no value line.
std::size_t ParseName(std::string_view t, std::string& name)
{
    name.clear();
    if (!t.empty() && t[0] == '@')
        return 1;
    if (t.empty() || t[0] != '"')
        return std::string::npos;
    for (std::size_t i = 1; i < t.size(); ++i) {
        if (t[i] == '"')
            return i + 1;
        if (t[i] == '\\' && i + 1 < t.size())
            ++i;
        name += t[i];
    }
    return std::string::npos;
}

std::string Escape(const std::string& s)
{
    std::string out;
    for (char c : s) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    return out;
}

bool EndsInBackslash(std::string_view line)
{
    const std::string_view t = TrimmedView(line);
    return !t.empty() && t.back() == '\\';
}

// A key line is bracketed whole: "[" to "]", or names a hive the way every
// export's key lines do ("[HKEY_", "[-HKEY_"), closed or not: a header with a
// note after it, or cut short by a hand edit, still ends the key before it,
// so another program's values are never read (or rewritten) as ours. Any
// other line that only begins with "[" is a note: it names no key, which
// would move every value after it under a key nobody reads.
bool IsKeyLine(std::string_view line)
{
    const std::string t(TrimmedView(line));
    if (t.size() >= 2 && t.front() == '[' && t.back() == ']')
        return true;
    return StartsWithNoCase(t, "[HKEY_") || StartsWithNoCase(t, "[-HKEY_");
}

// A line no value goes on into: a key line, or anything else that begins
// with "[", which no value's data ever does.
bool EndsContinuation(std::string_view line)
{
    const std::string_view t = TrimmedView(line);
    return !t.empty() && t.front() == '[';
}

std::string ValueLine(const std::string& name, const std::string& data)
{
    return (name.empty() ? std::string("@") : "\"" + Escape(name) + "\"") + "=" + data;
}

} // namespace

RegistryData RegistryData::Parse(const std::string& raw)
{
    RegistryData d;
    const std::string text = Trim(raw);
    if (text == "-") {
        d.deleted = true;
        return d;
    }
    if (!text.empty() && text[0] == '"') {
        std::string value;
        std::size_t i = 1;
        for (; i < text.size() && text[i] != '"'; ++i) {
            if (text[i] == '\\') {
                if (++i == text.size())
                    return d;
            }
            value += text[i];
        }
        if (i != text.size() - 1)
            return d;  // no closing quote, or something after it
        d.usable = true;
        d.type = RegSz;
        d.bytes.assign(value.begin(), value.end());
        d.bytes.push_back(0);
        return d;
    }
    if (StartsWithNoCase(text, "dword:")) {
        const std::optional<std::uint64_t> v = ParseHex(Trim(text.substr(6)), 8);
        if (!v)
            return d;
        d.usable = true;
        d.type = RegDword;
        for (int k = 0; k < 4; ++k)
            d.bytes.push_back(static_cast<std::uint8_t>(*v >> (8 * k)));
        return d;
    }
    if (StartsWithNoCase(text, "hex")) {
        std::size_t i = 3;
        int type = RegBinary;
        if (i < text.size() && text[i] == '(') {
            const std::size_t close = text.find(')', i);
            if (close == std::string::npos)
                return d;
            const std::optional<std::uint64_t> t = ParseHex(std::string_view(text).substr(i + 1, close - i - 1), 8);
            if (!t)
                return d;
            type = static_cast<int>(*t);
            i = close + 1;
        }
        if (i >= text.size() || text[i] != ':')
            return d;
        const std::optional<std::vector<std::uint8_t>> bytes = ParseHexBytes(text.substr(i + 1));
        if (!bytes)
            return d;
        d.usable = true;
        d.type = type;
        d.bytes = *bytes;
        return d;
    }
    return d;
}

std::string BinaryDataText(const std::vector<std::uint8_t>& Bytes)
{
    std::string out = "hex:";
    for (std::size_t i = 0; i < Bytes.size(); ++i) {
        if (i > 0)
            out += ',';
        AppendHex(out, Bytes[i], 2);
    }
    return out;
}

std::string DwordDataText(std::uint32_t Value)
{
    std::string out = "dword:";
    AppendHex(out, Value, 8);
    return out;
}

bool RegistryDocument::Parse(std::string content)
{
    text_ = std::move(content);
    Index();
    // Blank lines and comments may come first; the first line with
    // anything else in it must be the export's header.
    settingstext::LineWalker walker(text_);
    settingstext::LineWalker::Line line;
    for (bool first = true; walker.Next(line); first = false) {
        std::string_view t = line.text;
        if (first && t.substr(0, 3) == "\xEF\xBB\xBF")
            t.remove_prefix(3);
        t = TrimmedView(t);
        if (t.empty() || t[0] == ';')
            continue;
        hasHeader_ = SameName(t, "REGEDIT4") || SameName(t, "Windows Registry Editor Version 5.00");
        return hasHeader_;
    }
    // Nothing but blanks and comments: as good as an empty file.
    hasHeader_ = false;
    return true;
}

bool RegistryDocument::HasKey(const std::string& key) const
{
    for (const Entry& e : entries_)
        if (e.kind == Entry::Kind::Key && SameName(e.key, key))
            return true;
    return false;
}

const Entry* RegistryDocument::FindValue(const std::string& key, const std::string& name) const
{
    const Entry* found = nullptr;
    for (const Entry& e : entries_)
        if (e.kind == Entry::Kind::Value && SameName(e.key, key) && SameName(e.name, name))
            found = &e;
    return found;
}

void RegistryDocument::AddKey(const std::string& key)
{
    std::string out;
    if (!hasHeader_) {
        // A new file, or one of blank lines and comments only: the
        // blank lines go, the comments stay below the header.
        out = "REGEDIT4" + eol_;
        settingstext::LineWalker walker(text_);
        settingstext::LineWalker::Line line;
        while (walker.Next(line))
            if (!TrimmedView(line.text).empty())
                out.append(line.text).append(line.eol.empty() ? std::string_view(eol_) : line.eol);
        hasHeader_ = true;
    } else {
        out = std::move(text_);
        if (lastEolMissing_)
            out += eol_;
    }
    out += eol_ + "[" + key + "]" + eol_;
    text_ = std::move(out);
    Index();
}

void RegistryDocument::SetValues(const std::string& key, const std::vector<std::pair<std::string, std::string>>& values)
{
    if (!HasKey(key))
        AddKey(key);
    // Each name once, at its first place in the list, with its last data.
    std::vector<std::pair<std::string, std::string>> unique;
    for (const auto& v : values) {
        auto same = std::find_if(unique.begin(), unique.end(), [&](const auto& u) { return SameName(u.first, v.first); });
        if (same == unique.end())
            unique.push_back(v);
        else
            same->second = v.second;
    }

    // After the last value of the key's last block, or after its key line.
    const Entry* after = nullptr;
    bool inKey = false;
    for (const Entry& e : entries_) {
        if (e.kind == Entry::Kind::Key)
            inKey = SameName(e.key, key);
        if (inKey)
            after = &e;
    }

    std::vector<settingstext::TextEdit> edits;
    std::string added;
    for (const auto& [name, data] : unique) {
        if (const Entry* old = FindValue(key, name)) {
            // The name keeps the spelling it has in the file.
            edits.push_back({old->begin, old->end, ValueLine(old->name, data)});
        } else {
            added += ValueLine(name, data) + eol_;
        }
    }
    if (!added.empty()) {
        std::string prefix;
        if (after->next == after->end)
            prefix = eol_;  // the file's last line, without a line end
        // A value whose last line ends in a backslash (the file's last
        // line, continued into nothing) would take the new line for its
        // own: an empty line ends it where it ended before.
        if (EndsInBackslash(std::string_view(text_).substr(LastLineBegin(*after), after->end - LastLineBegin(*after))))
            prefix += eol_;
        edits.push_back({after->next, after->next, prefix + added});
    }
    text_ = settingstext::ApplyEdits(text_, std::move(edits));
    Index();
}

std::size_t RegistryDocument::LastLineBegin(const Entry& e) const
{
    const std::size_t nl = e.end == 0 ? std::string::npos : text_.rfind('\n', e.end - 1);
    return nl == std::string::npos || nl < e.begin ? e.begin : nl + 1;
}

void RegistryDocument::Index()
{
    entries_.clear();
    eol_ = "\n";
    bool eolFound = false;
    lastEolMissing_ = false;
    std::string key;
    settingstext::LineWalker walker(text_);
    settingstext::LineWalker::Line line;
    while (walker.Next(line)) {
        if (!eolFound && !line.eol.empty()) {
            eol_ = line.eol;
            eolFound = true;
        }
        lastEolMissing_ = line.eol.empty();
        const std::string_view t = TrimmedView(line.text);
        if (IsKeyLine(line.text)) {
            Entry e;
            e.kind = Entry::Kind::Key;
            e.begin = line.begin;
            e.end = line.End();
            e.next = line.Next();
            // "[-key]" deletes a key on import: it names none here.
            const std::size_t close = t.rfind(']');
            const std::string_view path =
                t.substr(1, close == std::string_view::npos || close == 0 ? std::string_view::npos : close - 1);
            e.key = key = !path.empty() && path[0] == '-' ? std::string() : std::string(TrimmedView(path));
            entries_.push_back(std::move(e));
            continue;
        }
        Entry e;
        std::size_t after = ParseName(t, e.name);
        if (after != std::string::npos) {
            while (after < t.size() && IsBlank(t[after]))
                ++after;
        }
        if (after == std::string::npos || after >= t.size() || t[after] != '=')
            continue;
        e.kind = Entry::Kind::Value;
        e.key = key;
        e.begin = line.begin;
        e.data = t.substr(after + 1);
        // Each physical line that ends in a backslash goes on in the
        // next one; a line that does not (an empty one too) ends the
        // value, whatever the data joined so far ends with. A key line
        // is never data: a stray backslash before one (a hand edit) ends
        // the value there, and the key keeps its values.
        bool more = EndsInBackslash(line.text);
        if (more)
            e.data.pop_back();
        while (more) {
            settingstext::LineWalker ahead = walker;
            settingstext::LineWalker::Line next;
            if (!ahead.Next(next) || EndsContinuation(next.text))
                break;
            walker = ahead;
            line = next;
            lastEolMissing_ = line.eol.empty();
            std::string_view data = TrimmedView(line.text);
            more = !data.empty() && data.back() == '\\';
            if (more)
                data.remove_suffix(1);
            e.data += data;
        }
        e.end = line.End();
        e.next = line.Next();
        entries_.push_back(std::move(e));
    }
}

} // namespace platform
