#include "platform/settings/IniFile.h"

#include "platform/Hexadecimal.h"
#include "platform/settings/AtomicFile.h"
#include "platform/settings/FileLock.h"
#include "platform/settings/SettingsText.h"
#include "platform/settings/UpdateBatch.h"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

namespace platform {

namespace {

using settingstext::SameName;
using settingstext::TrimmedView;

enum class Kind { Other, Section, Key };

struct Parsed {
    Kind kind = Kind::Other;
    std::string name;   // section or key name
    std::string value;  // key value, trimmed
};

Parsed Parse(std::string_view text, bool first)
{
    // A byte-order mark some editors put in front of the first line.
    if (first && text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    const std::string_view t = TrimmedView(text);
    Parsed p;
    if (t.empty() || t[0] == ';' || t[0] == '#')
        return p;
    if (t[0] == '[') {
        const std::size_t close = t.find(']');
        p.kind = Kind::Section;
        p.name = TrimmedView(t.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
        return p;
    }
    const std::size_t eq = t.find('=');
    if (eq == std::string_view::npos)
        return p;
    p.kind = Kind::Key;
    p.name = TrimmedView(t.substr(0, eq));
    p.value = TrimmedView(t.substr(eq + 1));
    if (p.value.size() >= 2 && (p.value.front() == '"' || p.value.front() == '\'') &&
        p.value.back() == p.value.front())
        p.value = p.value.substr(1, p.value.size() - 2);
    return p;
}

// The file's text with an index of its section headers and keys, built in
// one pass; any other line is only kept in the text. An edit splices the
// text and builds the index again, so every operation is linear in the
// file's size.
class IniText {
public:
    IniText() = default;
    explicit IniText(std::string content) : text_(std::move(content)) { Index(); }

    const std::string& Text() const { return text_; }

    std::optional<std::string> Find(const std::string& section, const std::string& ident) const
    {
        const std::size_t header = FindSection(section);
        if (header == npos)
            return std::nullopt;
        for (const Key& k : keys_)
            if (k.section == header && SameName(k.name, ident))
                return k.value;
        return std::nullopt;
    }

    struct Write {
        std::string section;
        std::string ident;
        std::string value;
    };

    // Applies the writes, in their order, as one new text: the same text as
    // writing them one by one, but with one pass over the file.
    void Set(const std::vector<Write>& writes)
    {
        std::vector<settingstext::TextEdit> edits;
        // Keys of existing sections: each (section, key) once, at its first
        // write, with its last value.
        struct Target {
            std::size_t header;
            std::string ident;
            std::string value;
        };
        std::vector<Target> targets;
        // Sections to be added at the end, with their keys.
        struct NewSection {
            std::string name;
            std::vector<std::pair<std::string, std::string>> keys;
        };
        std::vector<NewSection> added;
        for (const Write& w : writes) {
            const std::size_t header = FindSection(w.section);
            if (header != npos) {
                auto t = std::find_if(targets.begin(), targets.end(),
                                      [&](const Target& t) { return t.header == header && SameName(t.ident, w.ident); });
                if (t == targets.end())
                    targets.push_back({header, w.ident, w.value});
                else
                    t->value = w.value;
                continue;
            }
            auto s = std::find_if(added.begin(), added.end(), [&](const NewSection& s) { return SameName(s.name, w.section); });
            if (s == added.end()) {
                added.push_back({w.section, {}});
                s = added.end() - 1;
            }
            auto k = std::find_if(s->keys.begin(), s->keys.end(), [&](const auto& k) { return SameName(k.first, w.ident); });
            if (k == s->keys.end())
                s->keys.emplace_back(w.ident, w.value);
            else
                k->second = w.value;
        }
        for (const Target& t : targets) {
            if (const Key* k = FindKey(t.header, t.ident)) {
                edits.push_back({k->begin, k->end, k->name + "=" + t.value});
                continue;
            }
            const Section& s = sections_[t.header];
            // Keys added to one section go after each other, in their order.
            auto same = std::find_if(edits.begin(), edits.end(),
                                     [&](const settingstext::TextEdit& e) { return e.begin == s.insertAt && e.end == s.insertAt; });
            if (same == edits.end())
                edits.push_back({s.insertAt, s.insertAt, (s.insertNeedsEol ? eol_ : std::string()) + t.ident + "=" + t.value + eol_});
            else
                same->text += t.ident + "=" + t.value + eol_;
        }
        std::string tail;
        // A key added to the file's last section already ended its last line.
        const bool endAdded = std::any_of(edits.begin(), edits.end(), [&](const settingstext::TextEdit& e) { return e.begin == text_.size(); });
        bool blank = lastBlank_ && !endAdded;
        for (const NewSection& s : added) {
            if (text_.empty() && tail.empty()) {
                // A new file starts with the section's header.
            } else {
                if (tail.empty() && lastEolMissing_ && !endAdded)
                    tail += eol_;
                if (!blank)
                    tail += eol_;
            }
            tail += "[" + s.name + "]" + eol_;
            for (const auto& [ident, value] : s.keys)
                tail += ident + "=" + value + eol_;
            blank = false;
        }
        if (!tail.empty())
            edits.push_back({text_.size(), text_.size(), tail});
        // An insertion at the end of a replaced line's range comes after it.
        text_ = settingstext::ApplyEdits(text_, std::move(edits));
        Index();
    }

private:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    struct Section {
        std::string name;
        std::size_t insertAt = 0;     // after the header or the section's last key
        bool insertNeedsEol = false;  // that line is the file's last and has no line end
    };
    struct Key {
        std::size_t section = npos;  // the header it stands under
        std::string name;
        std::string value;
        std::size_t begin = 0;  // its line's text, without the line end
        std::size_t end = 0;
    };

    std::size_t FindSection(const std::string& section) const
    {
        for (std::size_t i = 0; i < sections_.size(); ++i)
            if (SameName(sections_[i].name, section))
                return i;
        return npos;
    }

    const Key* FindKey(std::size_t header, const std::string& ident) const
    {
        for (const Key& k : keys_)
            if (k.section == header && SameName(k.name, ident))
                return &k;
        return nullptr;
    }

    void Index()
    {
        sections_.clear();
        keys_.clear();
        // New lines take the file's own line end.
        eol_ = "\n";
        bool eolFound = false;
        lastEolMissing_ = false;
        lastBlank_ = true;
        settingstext::LineWalker walker(text_);
        settingstext::LineWalker::Line line;
        bool first = true;
        while (walker.Next(line)) {
            if (!eolFound && !line.eol.empty()) {
                eol_ = line.eol;
                eolFound = true;
            }
            lastEolMissing_ = line.eol.empty();
            lastBlank_ = TrimmedView(line.text).empty();
            Parsed p = Parse(line.text, first);
            first = false;
            if (p.kind == Kind::Section) {
                sections_.push_back({std::move(p.name), line.Next(), line.eol.empty()});
            } else if (p.kind == Kind::Key && !sections_.empty()) {
                Section& s = sections_.back();
                s.insertAt = line.Next();
                s.insertNeedsEol = line.eol.empty();
                keys_.push_back({sections_.size() - 1, std::move(p.name), std::move(p.value), line.begin, line.End()});
            }
        }
    }

    std::string text_;
    std::vector<Section> sections_;
    std::vector<Key> keys_;
    std::string eol_ = "\n";
    bool lastEolMissing_ = false;
    bool lastBlank_ = true;
};

} // namespace

struct TIniFile::Impl {
    using Write = IniText::Write;

    std::string fileName;
    IniText text;                // the file as last read or written, with pending[0, applied)
    bool readable = true;        // false: the file exists but cannot be read
    bool utf16 = false;          // the file is UTF-16LE with its mark
    bool undecodable = false;    // the file has a UTF-16 mark but cannot be read as UTF-16LE
    AtomicFile::Stamp version;   // the file's version that text stands on
    UpdateBatch batch;
    std::vector<Write> pending;  // the batch's writes not yet in the file
    std::size_t applied = 0;     // how many of them text holds

    // The text with every write of the batch, for a read that must see them.
    const IniText& Current()
    {
        if (applied < pending.size()) {
            text.Set(std::vector<Write>(pending.begin() + static_cast<std::ptrdiff_t>(applied), pending.end()));
            applied = pending.size();
        }
        return text;
    }

    std::string WriteFailure() const { return "Unable to write to " + fileName; }

    void Load()
    {
        std::string content;
        readable = AtomicFile::Read(fileName, content, &version) != AtomicFile::ReadResult::Failed;
        // A file an editor saved as UTF-16LE (with its mark) is read as its
        // text and written back the same way, never with 8-bit lines added.
        utf16 = readable && settingstext::FromUtf16LeFile(content);
        // One that cannot be read so (cut inside a character, big-endian)
        // is not written either: 8-bit lines after UTF-16 ones leave a file
        // no editor shows whole.
        undecodable = readable && !utf16 && settingstext::HasUtf16Mark(content);
        text = IniText(readable ? std::move(content) : std::string());
    }

    // The text as the file holds it.
    std::string Encoded(std::string content)
    {
        if (undecodable)
            Fail(AtomicFile::TellNotWritten(fileName, "it is UTF-16 text that cannot be read as UTF-16LE (cut inside "
                                                      "a character, or big-endian)"));
        if (utf16 && !settingstext::ToUtf16LeFile(content))
            Fail(AtomicFile::TellNotWritten(fileName, "its text cannot be written as UTF-16"));
        return content;
    }

    [[noreturn]] void Fail(std::string reason)
    {
        throw EWriteError(WriteFailure(), std::move(reason));
    }

    // Writes the pending writes into the file as it is now.
    void Commit()
    {
        if (pending.empty())
            return;
        std::vector<Write> writes = std::move(pending);
        pending.clear();
        const std::size_t done = applied;
        applied = 0;
        // Nothing is made beside a file that could not be replaced.
        std::string target, refusal;
        if (AtomicFile::CheckReplaceable(fileName, target, &refusal) != 0) {
            Load();
            Fail(refusal);
        }
        // Said as it is, rather than as the temporary file's ENOENT.
        std::error_code missing;
        if (const std::string folder = std::filesystem::path(target).parent_path().string();
            !folder.empty() && !std::filesystem::exists(folder, missing) && !missing) {
            Load();
            Fail(AtomicFile::TellNotWritten(fileName, "its folder " + folder + " does not exist"));
        }
        // Another program's rewrite between this one's reading and its
        // replacing the file would be lost.
        const FileLock lock(fileName);
        if (const std::string why = lock.Refusal(); !why.empty()) {
            refusal = AtomicFile::TellNotWritten(fileName, why);
            Load();
            Fail(refusal);
        }
        if (AtomicFile::StampOf(fileName) != version) {
            Load();
            if (!readable)
                Fail(AtomicFile::TellNotWritten(fileName, AtomicFile::WhyUnreadable(fileName)));
            text.Set(writes);
        } else if (done < writes.size()) {
            text.Set(std::vector<Write>(writes.begin() + static_cast<std::ptrdiff_t>(done), writes.end()));
        }
        if (AtomicFile::Replace(fileName, Encoded(text.Text()), &refusal) != 0) {
            // The copy holds what never reached the file.
            Load();
            Fail(refusal);
        }
        version = AtomicFile::StampOf(fileName);
    }
};

TIniFile::TIniFile(std::string FileName) : impl_(std::make_unique<Impl>())
{
    impl_->fileName = std::move(FileName);
    impl_->Load();
}

TIniFile::~TIniFile() = default;

const std::string& TIniFile::FileName() const
{
    return impl_->fileName;
}

std::string TIniFile::ReadString(const std::string& Section, const std::string& Ident,
                                 const std::string& Default) const
{
    // A missing or unreadable file reads as an empty one.
    const std::optional<std::string> value = impl_->Current().Find(Section, Ident);
    return value ? *value : Default;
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
    // A file that exists but cannot be read must not be replaced by one that
    // holds this key alone.
    if (!impl_->readable)
        impl_->Fail(AtomicFile::TellNotWritten(impl_->fileName, AtomicFile::WhyUnreadable(impl_->fileName)));
    impl_->pending.push_back({Section, Ident, Value});
    if (!impl_->batch.Open())
        impl_->Commit();
}

void TIniFile::BeginUpdate()
{
    impl_->batch.Begin();
}

void TIniFile::EndUpdate()
{
    if (impl_->batch.End())
        impl_->Commit();
}

void TIniFile::WriteInteger(const std::string& Section, const std::string& Ident, std::int32_t Value)
{
    WriteString(Section, Ident, std::to_string(Value));
}

std::string ErrorBoxText(const TIniFile::EWriteError& e)
{
    return e.Reason().empty() ? std::string(e.what()) : std::string(e.what()) + "\n" + e.Reason();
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
        const int digit = hex ? HexDigitValue(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
        if (digit < 0)
            return std::nullopt;
        v = v * (hex ? 16 : 10) + static_cast<unsigned>(digit);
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
