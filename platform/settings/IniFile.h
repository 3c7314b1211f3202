#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace platform {

// An INI file read and written key by key, the way the desktop's profile
// files behave: section and key names compare without regard to case; a
// write replaces the key's line where it stands, adds a missing key to the
// end of its section and a missing section to the end of the file, and leaves
// every other byte of the file as it was (comments, blank lines, order, line
// ends, lines it does not understand). Each write goes to the file at once.
class TIniFile {
public:
    // Raised when the file cannot be written; the message names the file.
    class EWriteError : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    explicit TIniFile(std::string FileName);

    const std::string& FileName() const { return fileName_; }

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

    // A signed 32-bit integer written in decimal, or in hexadecimal after
    // "0x", "0X" or "$" (8 hex digits wrap, so "$FFFFFFFF" is -1); a sign may
    // precede either form. Anything else, surrounding blanks included, is not
    // an integer.
    static std::optional<std::int32_t> ParseInteger(const std::string& Text);

private:
    std::string fileName_;
};

} // namespace platform
