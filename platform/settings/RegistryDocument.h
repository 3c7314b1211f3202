#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The registry export format (REGEDIT4) the console's settings file is kept
// in, so that a person can read and edit it and a Windows machine could
// import it:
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

namespace platform {

// The registry types this file tells apart.
constexpr int RegSz = 1;
constexpr int RegBinary = 3;
constexpr int RegDword = 4;

// A value's data as stored: its registry type and bytes, or unusable (data
// this reader cannot make sense of: the value exists but cannot be read).
struct RegistryData {
    bool usable = false;
    bool deleted = false;
    int type = 0;
    std::vector<std::uint8_t> bytes;

    // The data as the text after a value's "=" spells it.
    static RegistryData Parse(const std::string& Raw);
};

// The text of REG_BINARY data ("hex:..") and of a REG_DWORD ("dword:..").
std::string BinaryDataText(const std::vector<std::uint8_t>& Bytes);
std::string DwordDataText(std::uint32_t Value);

// The file's text with an index of its keys and values, built in one pass.
// Writes splice the text and index it again: every operation is linear in
// the file's size, however long it is.
class RegistryDocument {
public:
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

    // A missing file: no lines, no header yet.
    RegistryDocument() = default;

    // False when the text is not a registry export at all.
    bool Parse(std::string Content);

    const std::string& Text() const { return text_; }

    bool HasKey(const std::string& Key) const;

    // The value's last appearance in its key, if any.
    const Entry* FindValue(const std::string& Key, const std::string& Name) const;

    void AddKey(const std::string& Key);

    // Writes the values (name and data, in this order; a name written twice
    // takes its last data) into the key, creating it when missing, with one
    // new text.
    void SetValues(const std::string& Key, const std::vector<std::pair<std::string, std::string>>& Values);

private:
    std::size_t LastLineBegin(const Entry& e) const;
    void Index();

    std::string text_;
    std::vector<Entry> entries_;
    bool hasHeader_ = false;
    std::string eol_ = "\n";
    bool lastEolMissing_ = false;
};

} // namespace platform
