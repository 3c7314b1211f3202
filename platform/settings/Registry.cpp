#include "platform/settings/Registry.h"

#include "platform/settings/AtomicFile.h"
#include "platform/settings/ConfigFolder.h"
#include "platform/settings/FileLock.h"
#include "platform/settings/SettingsText.h"

#include <bit>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <algorithm>
#include <functional>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// The file is a registry export (REGEDIT4), so that a person can read and
// edit it and a Windows machine could import it:
//
//   REGEDIT4
//
//   [HKEY_CURRENT_USER\Software\Vandermolt\Kelmaris]
//   "WheelsDiameter"=hex:9a,99,99,99,99,99,b9,3f
//   "JoystickCalibrationMinX"=dword:fffffed4
//
// A key is a "[HKEY_CURRENT_USER\path]" line; the value lines below it, up to
// the next key line, are its values. A value is "name" (or @, the key's
// default value), "=", and its data:
//   hex:b0,b1,...        REG_BINARY, the bytes in file order (a double is
//                        its 8 bytes little-endian)
//   hex(t):b0,b1,...     a value of registry type t given as raw bytes
//                        (hex(4) is a DWORD, hex(1) a string, ...)
//   dword:xxxxxxxx       REG_DWORD, up to 8 hex digits
//   "text"               REG_SZ, with \\ and \" escapes; its size counts the
//                        terminating zero, as the registry does
//   -                    the value is deleted (it does not exist)
// Long data may go on over several lines, each but the last ending in "\".
// Anything after the first line may be anything else: comments (";"), blank
// lines, keys of other programs, lines this reader does not understand. A
// rewrite changes the lines of the values written and adds missing values
// after the last value of their key (a missing key at the end), and keeps
// every other line where it was, byte for byte, line ends included. Names of
// keys and values compare without regard to ASCII case; when a value appears
// twice in its key, the later one counts, as it would on import.
//
// OpenKey reads and parses the file once; the reads that follow are answered
// from that copy. A write applies itself to the file as it is then (a file
// changed since, by an editor or another console, is read again first, so
// the write keeps the change) and replaces the file whole (AtomicFile). The
// console writes its twelve values at exit between BeginUpdate and
// EndUpdate: one rewrite of the file, not twelve.

namespace platform {

namespace {

using settingstext::IsBlank;
using settingstext::LowerAscii;
using settingstext::SameName;
using settingstext::Trim;
using settingstext::TrimmedView;

constexpr int RegSz = 1;
constexpr int RegBinary = 3;
constexpr int RegDword = 4;

const char* const Root = "HKEY_CURRENT_USER";

struct Line {
    std::string text;
    std::string eol;
};

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = LowerAscii(c);
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool StartsWithNoCase(const std::string& s, const std::string& prefix)
{
    return s.size() >= prefix.size() && SameName(s.substr(0, prefix.size()), prefix);
}

// A value's data as stored: its registry type and bytes, or unusable (data
// this reader cannot make sense of: the value exists but cannot be read).
struct Data {
    bool usable = false;
    bool deleted = false;
    int type = 0;
    std::vector<std::uint8_t> bytes;
};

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
        if (item.empty() || item.size() > 2)
            return std::nullopt;
        int v = 0;
        for (char c : item) {
            const int d = HexDigit(c);
            if (d < 0)
                return std::nullopt;
            v = v * 16 + d;
        }
        bytes.push_back(static_cast<std::uint8_t>(v));
        if (comma == std::string::npos)
            return bytes;
        pos = comma + 1;
    }
}

Data ParseData(const std::string& raw)
{
    Data d;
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
        const std::string digits = Trim(text.substr(6));
        if (digits.empty() || digits.size() > 8)
            return d;
        std::uint32_t v = 0;
        for (char c : digits) {
            const int h = HexDigit(c);
            if (h < 0)
                return d;
            v = v * 16 + static_cast<std::uint32_t>(h);
        }
        d.usable = true;
        d.type = RegDword;
        for (int k = 0; k < 4; ++k)
            d.bytes.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
        return d;
    }
    if (StartsWithNoCase(text, "hex")) {
        std::size_t i = 3;
        int type = RegBinary;
        if (i < text.size() && text[i] == '(') {
            const std::size_t close = text.find(')', i);
            if (close == std::string::npos || close == i + 1 || close - i - 1 > 8)
                return d;
            type = 0;
            for (std::size_t k = i + 1; k < close; ++k) {
                const int h = HexDigit(text[k]);
                if (h < 0)
                    return d;
                type = type * 16 + h;
            }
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

// A key line or a value (which may span several physical lines) of the
// file; other lines are only kept in the text.
struct Entry {
    enum class Kind { Key, Value } kind = Kind::Value;
    std::size_t begin = 0;  // the first line's first byte
    std::size_t end = 0;    // the end of the last line's text (before its line end)
    std::size_t next = 0;   // the first byte after the last line's line end
    std::string key;        // Key: its path; Value: the key it belongs to ("" before any key)
    std::string name;       // Value: its name, unescaped ("" for @)
    std::string data;       // Value: the text after "=", continuation lines joined
};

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

// The file's text with an index of its keys and values, built in one pass.
// Writes splice the text and index it again: every operation is linear in
// the file's size, however long it is.
class Document {
public:
    // A missing file: no lines, no header yet.
    Document() = default;

    // False when the text is not a registry export at all.
    bool Parse(std::string content)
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

    const std::string& Text() const { return text_; }

    bool HasKey(const std::string& key) const
    {
        for (const Entry& e : entries_)
            if (e.kind == Entry::Kind::Key && SameName(e.key, key))
                return true;
        return false;
    }

    // The value's last appearance in its key, if any.
    const Entry* FindValue(const std::string& key, const std::string& name) const
    {
        const Entry* found = nullptr;
        for (const Entry& e : entries_)
            if (e.kind == Entry::Kind::Value && SameName(e.key, key) && SameName(e.name, name))
                found = &e;
        return found;
    }

    void AddKey(const std::string& key)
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

    // Writes the values (name and data, in this order; a name written twice
    // takes its last data) into the key, creating it when missing, with one
    // new text.
    void SetValues(const std::string& key, const std::vector<std::pair<std::string, std::string>>& values)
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

private:
    static std::string ValueLine(const std::string& name, const std::string& data)
    {
        return (name.empty() ? std::string("@") : "\"" + Escape(name) + "\"") + "=" + data;
    }

    std::size_t LastLineBegin(const Entry& e) const
    {
        const std::size_t nl = e.end == 0 ? std::string::npos : text_.rfind('\n', e.end - 1);
        return nl == std::string::npos || nl < e.begin ? e.begin : nl + 1;
    }

    void Index()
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
            if (!t.empty() && t.front() == '[') {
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
            // value, whatever the data joined so far ends with.
            bool more = EndsInBackslash(line.text);
            if (more)
                e.data.pop_back();
            while (more && walker.Next(line)) {
                lastEolMissing_ = line.eol.empty();
                std::string_view next = TrimmedView(line.text);
                more = !next.empty() && next.back() == '\\';
                if (more)
                    next.remove_suffix(1);
                e.data += next;
            }
            e.end = line.End();
            e.next = line.Next();
            entries_.push_back(std::move(e));
        }
    }

    std::string text_;
    std::vector<Entry> entries_;
    bool hasHeader_ = false;
    std::string eol_ = "\n";
    bool lastEolMissing_ = false;
};

enum class FileState { Missing, Ok, Unreadable, NotRegistry };

FileState Load(const std::string& fileName, Document& doc, AtomicFile::Stamp& version)
{
    doc = Document();
    std::string content;
    switch (AtomicFile::Read(fileName, content, &version)) {
    case AtomicFile::ReadResult::Missing:
        return FileState::Missing;
    case AtomicFile::ReadResult::Failed:
        return FileState::Unreadable;
    case AtomicFile::ReadResult::Ok:
        break;
    }
    if (!doc.Parse(std::move(content))) {
        doc = Document();
        return FileState::NotRegistry;
    }
    return FileState::Ok;
}

// Creates the folders of path that are missing. Private to the user, as the
// configuration folder is meant to be.
bool MakeFolders(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 || MakePrivateFolders(path.substr(0, slash)) == 0;
}

std::string TimeStamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

// Moves a file that is no registry export out of the way before anything
// replaces it, and says where it went.
bool SetAside(const std::string& fileName)
{
    std::string target;
    if (AtomicFile::CheckReplaceable(fileName, target) != 0)
        return false;
    const std::string base = target + ".bad-" + TimeStamp();
    std::string aside = base;
    struct stat st;
    for (int n = 2; ::lstat(aside.c_str(), &st) == 0; ++n)
        aside = base + "-" + std::to_string(n);
    // A second name for the old text, not a rename: the file a link leads
    // to must stay there, or the link would lead nowhere and the rewrite
    // that follows (which refuses a dangling link) could never save again.
    if (::link(target.c_str(), aside.c_str()) != 0) {
        std::error_code ec;
        if (!std::filesystem::copy_file(target, aside, ec))
            return false;
    }
    std::cerr << fileName << " is not a registry file; it was kept as " << aside
              << " and the settings start from their defaults" << std::endl;
    return true;
}

std::string Quoted(const std::string& name)
{
    return "'" + name + "'";
}

std::string HexData(const std::vector<std::uint8_t>& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out = "hex:";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0)
            out += ',';
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

std::string DwordData(std::uint32_t v)
{
    static const char digits[] = "0123456789abcdef";
    std::string out = "dword:";
    for (int shift = 28; shift >= 0; shift -= 4)
        out += digits[(v >> shift) & 15];
    return out;
}

} // namespace

struct TRegistry::Impl {
    struct Pending {
        std::string name;
        std::string data;  // the value's data as the file writes it
        Data parsed;
    };

    std::string fileName;
    std::optional<std::string> key;  // the open key's full path
    int updateDepth = 0;
    std::vector<Pending> pending;

    // The file as last read or written, and which version of it that was.
    Document doc;
    FileState state = FileState::Missing;
    AtomicFile::Stamp version;
    bool loaded = false;

    void Reload()
    {
        state = Load(fileName, doc, version);
        loaded = true;
    }

    // The copy, read again when the file changed since it was taken.
    void Refresh()
    {
        if (!loaded || AtomicFile::StampOf(fileName) != version)
            Reload();
    }

    bool Save(const Document& next)
    {
        if (AtomicFile::Replace(fileName, next.Text()) != 0)
            return false;
        doc = next;
        state = FileState::Ok;
        version = AtomicFile::StampOf(fileName);
        return true;
    }

    // Applies change to the file as it is now and writes it in one rewrite:
    // false when the file must not be replaced (it cannot be read), cannot
    // be moved aside, or cannot be written.
    bool Rewrite(const std::function<void(Document&)>& change)
    {
        // Nothing is made for a file that could not be replaced: no folder
        // where a dangling link points, no lock file beside a device.
        std::string target;
        if (AtomicFile::CheckReplaceable(fileName, target) != 0 || !MakeFolders(target))
            return false;
        // Another console's rewrite between this one's reading and its
        // replacing the file would be lost.
        const FileLock lock(fileName);
        Refresh();
        switch (state) {
        case FileState::Unreadable:
            return false;
        case FileState::NotRegistry:
            if (!SetAside(fileName))
                return false;
            doc = Document();
            break;
        case FileState::Missing:
        case FileState::Ok:
            break;
        }
        Document next = doc;
        change(next);
        return Save(next);
    }

    // Writes the values into the file in one rewrite.
    bool Commit(const std::vector<Pending>& values)
    {
        std::vector<std::pair<std::string, std::string>> writes;
        for (const Pending& p : values)
            writes.emplace_back(p.name, p.data);
        return Rewrite([&](Document& d) { d.SetValues(*key, writes); });
    }

    // The value's data, the batch's pending writes first; nothing when it
    // does not exist.
    std::optional<Data> Find(const std::string& name) const
    {
        for (auto p = pending.rbegin(); p != pending.rend(); ++p)
            if (SameName(p->name, name))
                return p->parsed;
        if (!key || state != FileState::Ok)
            return std::nullopt;
        const Entry* e = doc.FindValue(*key, name);
        if (!e)
            return std::nullopt;
        const Data d = ParseData(e->data);
        if (d.deleted)
            return std::nullopt;
        return d;
    }
    // The bytes of a value of the given type and size, with the registry
    // accessor's errors: a value that is missing or longer than the kind
    // cannot be fetched at all, one of another type or a shorter one has the
    // wrong type.
    std::vector<std::uint8_t> Get(const std::string& name, int type, std::size_t size) const
    {
        const std::optional<Data> d = Find(name);
        if (!d)
            throw ERegistryException("Failed to get data for " + Quoted(name));
        if (d->usable && d->bytes.size() > size)
            throw ERegistryException("Failed to get data for " + Quoted(name));
        if (!d->usable || d->type != type || d->bytes.size() != size)
            throw ERegistryException("Invalid data type for " + Quoted(name));
        return d->bytes;
    }

    void Put(const std::string& name, std::string data)
    {
        if (!key)
            throw ERegistryException("Failed to set data for " + Quoted(name));
        Pending p{name, std::move(data), {}};
        p.parsed = ParseData(p.data);
        if (updateDepth > 0) {
            pending.push_back(std::move(p));
            return;
        }
        if (!Commit({p}))
            throw ERegistryException("Failed to set data for " + Quoted(name));
    }

    // Writes what a batch still holds; the batch is over either way.
    void Flush()
    {
        updateDepth = 0;
        if (pending.empty())
            return;
        const std::vector<Pending> values = std::move(pending);
        pending.clear();
        if (!Commit(values))
            throw ERegistryException("Failed to set data for " + Quoted(values.front().name));
    }
};

TRegistry::TRegistry(std::string FileName) : impl_(std::make_unique<Impl>())
{
    impl_->fileName = std::move(FileName);
}

TRegistry::~TRegistry()
{
    try {
        impl_->Flush();
    } catch (const std::exception& e) {
        // A batch left open by an error: its values are lost, which must not
        // go unnoticed.
        std::cerr << e.what() << std::endl;
    }
}

std::string TRegistry::DefaultFileName()
{
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    std::string base;
    if (xdg && xdg[0] == '/')
        base = xdg;
    else if (home && home[0] == '/')
        base = std::string(home) + "/.config";
    else
        return {};
    return base + "/Vandermolt/Kelmaris.reg";
}

bool TRegistry::OpenKey(const std::string& Key, bool CanCreate)
{
    // A path with a leading backslash starts at the root, any other one at
    // the key that is open.
    std::string path = Key;
    const bool relative = path.empty() || path[0] != '\\';
    const std::string base = relative && impl_->key ? *impl_->key : std::string(Root);
    while (!path.empty() && path.front() == '\\')
        path.erase(0, 1);
    while (!path.empty() && path.back() == '\\')
        path.pop_back();
    const std::string full = path.empty() ? base : base + "\\" + path;

    CloseKey();
    if (impl_->fileName.empty())
        return false;
    // The file is read here, once; the reads that follow use this copy.
    impl_->Reload();
    if (impl_->state == FileState::Ok && impl_->doc.HasKey(full)) {
        impl_->key = full;
        return true;
    }
    if (!CanCreate)
        return false;
    // A new key is written at once, so that a key that cannot be created is
    // known here and the first write reports it.
    if (!impl_->Rewrite([&](Document& d) {
            if (!d.HasKey(full))
                d.AddKey(full);
        }))
        return false;
    impl_->key = full;
    return true;
}

void TRegistry::CloseKey()
{
    struct Closer {
        Impl& impl;
        ~Closer() { impl.key.reset(); }
    } closer{*impl_};
    impl_->Flush();
}

bool TRegistry::ValueExists(const std::string& Name) const
{
    return impl_->Find(Name).has_value();
}

double TRegistry::ReadFloat(const std::string& Name) const
{
    const std::vector<std::uint8_t> bytes = impl_->Get(Name, RegBinary, 8);
    std::uint64_t bits = 0;
    for (int k = 7; k >= 0; --k)
        bits = bits << 8 | bytes[static_cast<std::size_t>(k)];
    return std::bit_cast<double>(bits);
}

void TRegistry::WriteFloat(const std::string& Name, double Value)
{
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(Value);
    std::vector<std::uint8_t> bytes;
    for (int k = 0; k < 8; ++k)
        bytes.push_back(static_cast<std::uint8_t>(bits >> (8 * k)));
    impl_->Put(Name, HexData(bytes));
}

std::int32_t TRegistry::ReadInteger(const std::string& Name) const
{
    const std::vector<std::uint8_t> bytes = impl_->Get(Name, RegDword, 4);
    std::uint32_t v = 0;
    for (int k = 3; k >= 0; --k)
        v = v << 8 | bytes[static_cast<std::size_t>(k)];
    return static_cast<std::int32_t>(v);
}

void TRegistry::WriteInteger(const std::string& Name, std::int32_t Value)
{
    impl_->Put(Name, DwordData(static_cast<std::uint32_t>(Value)));
}

void TRegistry::BeginUpdate()
{
    ++impl_->updateDepth;
}

void TRegistry::EndUpdate()
{
    if (impl_->updateDepth == 0 || --impl_->updateDepth > 0)
        return;
    impl_->Flush();
}

} // namespace platform
