#include "platform/settings/Registry.h"

#include "platform/settings/AtomicFile.h"
#include "platform/settings/SettingsText.h"

#include <bit>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <optional>
#include <sys/stat.h>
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
// Every operation reads the file again, so that an edit made while the
// console runs is kept by its next write, and every write replaces the file
// whole (AtomicFile). The console writes its twelve values at exit between
// BeginUpdate and EndUpdate: one rewrite of the file, not twelve.

namespace platform {

namespace {

using settingstext::IsBlank;
using settingstext::LowerAscii;
using settingstext::SameName;
using settingstext::Trim;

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

// One logical line of the file: a key line, a value (which may span several
// physical lines) or anything else.
struct Entry {
    enum class Kind { Other, Key, Value } kind = Kind::Other;
    std::size_t first = 0;  // physical lines first..last
    std::size_t last = 0;
    std::string key;        // Key: its path; Value: the key it belongs to ("" before any key)
    std::string name;       // Value: its name, unescaped ("" for @)
    std::string data;       // Value: the text after "=", continuation lines joined
};

// The value name at the start of a trimmed line: "name" with escapes, or @.
// Returns the position after it, or npos when the line is no value line.
std::size_t ParseName(const std::string& t, std::string& name)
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

class Document {
public:
    // A missing file: no lines, no header yet.
    Document() = default;

    // False when the text is not a registry export at all.
    bool Parse(const std::string& content)
    {
        lines_.clear();
        hasHeader_ = false;
        std::size_t pos = 0;
        while (pos < content.size()) {
            const std::size_t nl = content.find('\n', pos);
            if (nl == std::string::npos) {
                lines_.push_back({content.substr(pos), ""});
                break;
            }
            if (nl > pos && content[nl - 1] == '\r')
                lines_.push_back({content.substr(pos, nl - 1 - pos), "\r\n"});
            else
                lines_.push_back({content.substr(pos, nl - pos), "\n"});
            pos = nl + 1;
        }
        // Blank lines and comments may come first; the first line with
        // anything else in it must be the export's header.
        for (std::size_t i = 0; i < lines_.size(); ++i) {
            std::string t = lines_[i].text;
            if (i == 0 && t.compare(0, 3, "\xEF\xBB\xBF") == 0)
                t.erase(0, 3);
            t = Trim(t);
            if (t.empty() || t[0] == ';')
                continue;
            hasHeader_ = SameName(t, "REGEDIT4") || SameName(t, "Windows Registry Editor Version 5.00");
            return hasHeader_;
        }
        // Nothing but blanks and comments: as good as an empty file.
        return true;
    }

    std::string Text() const
    {
        std::string out;
        for (const Line& l : lines_)
            out += l.text + l.eol;
        return out;
    }

    bool HasKey(const std::string& key) const
    {
        for (const Entry& e : Scan())
            if (e.kind == Entry::Kind::Key && SameName(e.key, key))
                return true;
        return false;
    }

    // The value's last appearance in its key, if any.
    std::optional<Entry> FindValue(const std::string& key, const std::string& name) const
    {
        std::optional<Entry> found;
        for (const Entry& e : Scan())
            if (e.kind == Entry::Kind::Value && SameName(e.key, key) && SameName(e.name, name))
                found = e;
        return found;
    }

    void AddKey(const std::string& key)
    {
        if (!hasHeader_) {
            // A new file, or one of blank lines and comments only: the
            // blank lines go, the comments stay below the header.
            std::vector<Line> kept;
            for (const Line& l : lines_)
                if (!Trim(l.text).empty())
                    kept.push_back(l);
            const std::string eol = Eol();
            lines_.assign(1, Line{"REGEDIT4", eol});
            lines_.insert(lines_.end(), kept.begin(), kept.end());
            hasHeader_ = true;
        }
        if (lines_.back().eol.empty())
            lines_.back().eol = Eol();
        lines_.push_back({"", Eol()});
        lines_.push_back({"[" + key + "]", Eol()});
    }

    void SetValue(const std::string& key, const std::string& name, const std::string& data)
    {
        if (const std::optional<Entry> old = FindValue(key, name)) {
            // The name keeps the spelling it has in the file.
            const std::string eol = lines_[old->last].eol;
            lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(old->first),
                         lines_.begin() + static_cast<std::ptrdiff_t>(old->last) + 1);
            lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(old->first),
                          Line{ValueLine(old->name, data), eol});
            return;
        }
        if (!HasKey(key))
            AddKey(key);
        // After the last value of the key's last block, or after its key line.
        std::size_t insertAt = 0;
        bool inKey = false;
        for (const Entry& e : Scan()) {
            if (e.kind == Entry::Kind::Key) {
                inKey = SameName(e.key, key);
                if (inKey)
                    insertAt = e.last + 1;
            } else if (e.kind == Entry::Kind::Value && inKey) {
                insertAt = e.last + 1;
            }
        }
        if (lines_[insertAt - 1].eol.empty())
            lines_[insertAt - 1].eol = Eol();
        // A value whose last line ends in a backslash (the file's last line,
        // continued into nothing) would take the new line for its own: an
        // empty line ends it where it ended before.
        const std::string previous = Trim(lines_[insertAt - 1].text);
        if (!previous.empty() && previous.back() == '\\')
            lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAt++), Line{"", Eol()});
        lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAt), Line{ValueLine(name, data), Eol()});
    }

private:
    static std::string ValueLine(const std::string& name, const std::string& data)
    {
        return (name.empty() ? std::string("@") : "\"" + Escape(name) + "\"") + "=" + data;
    }

    // New lines take the file's own line end.
    std::string Eol() const
    {
        for (const Line& l : lines_)
            if (!l.eol.empty())
                return l.eol;
        return "\n";
    }

    std::vector<Entry> Scan() const
    {
        std::vector<Entry> entries;
        std::string key;
        for (std::size_t i = 0; i < lines_.size(); ++i) {
            Entry e;
            e.first = e.last = i;
            const std::string t = Trim(lines_[i].text);
            if (!t.empty() && t.front() == '[') {
                e.kind = Entry::Kind::Key;
                // "[-key]" deletes a key on import: it names none here.
                const std::size_t close = t.rfind(']');
                const std::string path = t.substr(1, close == std::string::npos || close == 0 ? std::string::npos : close - 1);
                e.key = key = !path.empty() && path[0] == '-' ? std::string() : Trim(path);
                entries.push_back(e);
                continue;
            }
            std::size_t after = ParseName(t, e.name);
            if (after != std::string::npos) {
                while (after < t.size() && IsBlank(t[after]))
                    ++after;
            }
            if (after == std::string::npos || after >= t.size() || t[after] != '=') {
                entries.push_back(e);
                continue;
            }
            e.kind = Entry::Kind::Value;
            e.key = key;
            e.data = t.substr(after + 1);
            // A backslash on the file's last line continues into nothing.
            while (!e.data.empty() && e.data.back() == '\\') {
                e.data.pop_back();
                if (e.last + 1 == lines_.size())
                    break;
                ++e.last;
                e.data += Trim(lines_[e.last].text);
            }
            entries.push_back(e);
            i = e.last;
        }
        return entries;
    }

    std::vector<Line> lines_;
    bool hasHeader_ = false;
};

enum class FileState { Missing, Ok, Unreadable, NotRegistry };

FileState Load(const std::string& fileName, Document& doc)
{
    doc = Document();
    std::string content;
    switch (AtomicFile::Read(fileName, content)) {
    case AtomicFile::ReadResult::Missing:
        return FileState::Missing;
    case AtomicFile::ReadResult::Failed:
        return FileState::Unreadable;
    case AtomicFile::ReadResult::Ok:
        break;
    }
    if (!doc.Parse(content)) {
        doc = Document();
        return FileState::NotRegistry;
    }
    return FileState::Ok;
}

// Creates the folders of path that are missing. Private to the user, as the
// configuration folder is meant to be.
bool MakeFolders(const std::string& path)
{
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return true;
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
    const std::string target = AtomicFile::Target(fileName);
    const std::string base = target + ".bad-" + TimeStamp();
    std::string aside = base;
    struct stat st;
    for (int n = 2; ::lstat(aside.c_str(), &st) == 0; ++n)
        aside = base + "-" + std::to_string(n);
    if (::rename(target.c_str(), aside.c_str()) != 0)
        return false;
    std::cerr << fileName << " is not a registry file; it was moved to " << aside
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

    // Loads the file for a rewrite: false when it must not be replaced (it
    // cannot be read) or cannot be moved aside.
    bool LoadForWrite(Document& doc) const
    {
        switch (Load(fileName, doc)) {
        case FileState::Unreadable:
            return false;
        case FileState::NotRegistry:
            return SetAside(fileName);
        case FileState::Missing:
        case FileState::Ok:
            return true;
        }
        return false;
    }

    bool Save(const Document& doc) const
    {
        return MakeFolders(AtomicFile::Target(fileName)) && AtomicFile::Replace(fileName, doc.Text()) == 0;
    }

    // Writes the values into the file in one rewrite.
    bool Commit(const std::vector<Pending>& values) const
    {
        Document doc;
        if (!LoadForWrite(doc))
            return false;
        for (const Pending& p : values)
            doc.SetValue(*key, p.name, p.data);
        return Save(doc);
    }

    // The value's data, the batch's pending writes first; nothing when it
    // does not exist.
    std::optional<Data> Find(const std::string& name) const
    {
        for (auto p = pending.rbegin(); p != pending.rend(); ++p)
            if (SameName(p->name, name))
                return p->parsed;
        if (!key)
            return std::nullopt;
        Document doc;
        if (Load(fileName, doc) != FileState::Ok)
            return std::nullopt;
        const std::optional<Entry> e = doc.FindValue(*key, name);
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
    Document doc;
    if (Load(impl_->fileName, doc) == FileState::Ok && doc.HasKey(full)) {
        impl_->key = full;
        return true;
    }
    if (!CanCreate)
        return false;
    // A new key is written at once, so that a key that cannot be created is
    // known here and the first write reports it.
    if (!impl_->LoadForWrite(doc))
        return false;
    if (!doc.HasKey(full))
        doc.AddKey(full);
    if (!impl_->Save(doc))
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
