#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace platform {

// An INI file read and written key by key, the way the desktop's profile
// files behave: section and key names compare without regard to case; a
// write replaces the key's line where it stands, adds a missing key to the
// end of its section and a missing section to the end of the file, and leaves
// every other byte of the file as it was (comments, blank lines, order, line
// ends, lines it does not understand). Each write goes to the file at once,
// or, between BeginUpdate and EndUpdate, all of them in one go. The file is
// never rewritten in place: a new one replaces it whole (AtomicFile), so a
// failed write leaves the old file as it was.
//
// The file is read and parsed once, when the accessor is made; reads are
// answered from that copy. A write applies itself to the file as it is then:
// a file changed since (by an editor or another program) is read again first,
// so that the write keeps the change.
class TIniFile {
public:
    // Raised when the file cannot be written; the message names the file
    // ("Unable to write to <file>"), and Reason says what stood in the way,
    // as standard error told it.
    class EWriteError : public std::runtime_error {
    public:
        explicit EWriteError(const std::string& Message, std::string Reason = {})
            : std::runtime_error(Message), reason_(std::move(Reason))
        {
        }
        const std::string& Reason() const { return reason_; }

    private:
        std::string reason_;
    };

    explicit TIniFile(std::string FileName);
    ~TIniFile();
    TIniFile(const TIniFile&) = delete;
    TIniFile& operator=(const TIniFile&) = delete;

    const std::string& FileName() const;

    // The value as written after the equals sign, without the blanks around
    // it (and without one pair of enclosing quotes); Default when the file,
    // the section or the key is missing.
    std::string ReadString(const std::string& Section, const std::string& Ident, const std::string& Default) const;

    // The value as an integer (see ParseInteger); Default when it is missing
    // or not an integer.
    std::int32_t ReadInteger(const std::string& Section, const std::string& Ident, std::int32_t Default) const;

    // Raise EWriteError "Unable to write to <file>" on failure.
    void WriteString(const std::string& Section, const std::string& Ident, const std::string& Value);
    void WriteInteger(const std::string& Section, const std::string& Ident, std::int32_t Value);

    // Between BeginUpdate and EndUpdate the writes change a copy of the file
    // (which the reads see), and EndUpdate writes it once; a failure raises
    // EWriteError there and leaves the file as it was before BeginUpdate. A
    // file that cannot be read raises at the first write, as outside a batch.
    // Pairs may nest: the outermost EndUpdate writes.
    void BeginUpdate();
    void EndUpdate();

    // A signed 32-bit integer written in decimal, or in hexadecimal after
    // "0x", "0X" or "$" (8 hex digits wrap, so "$FFFFFFFF" is -1); a sign may
    // precede either form. Anything else, surrounding blanks included, is not
    // an integer.
    static std::optional<std::int32_t> ParseInteger(const std::string& Text);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// What an error box shows for e: its message, and on the next line why.
std::string ErrorBoxText(const TIniFile::EWriteError& e);

} // namespace platform
