#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform::settingstext {

// The text rules the INI and registry files share.

// Space, tab and carriage return. A CRLF file cut after its last CR ends in
// one, and a later write, which ends that line properly, must not change how
// it reads.
bool IsBlank(char c);

// Text without the blanks around it.
std::string Trim(const std::string& s);

// ASCII letters folded to lower case, every other byte as it is.
char LowerAscii(char c);

// Names in these files compare without regard to case; folding ASCII only
// keeps the result independent of the user's locale.
bool SameName(std::string_view a, std::string_view b);

// The same text without the blanks around it, as a view into it.
std::string_view TrimmedView(std::string_view s);

// The physical lines of a file's text, one at a time: a file of millions of
// lines is walked without a copy of each. A line ends at "\n" ("\r\n" counts
// as one line end); the last line may have none.
class LineWalker {
public:
    struct Line {
        std::size_t begin = 0;   // offset of its first byte
        std::string_view text;   // without its line end
        std::string_view eol;    // "\n", "\r\n" or "" (the file's end)
        std::size_t End() const { return begin + text.size(); }
        std::size_t Next() const { return begin + text.size() + eol.size(); }
    };

    explicit LineWalker(std::string_view content) : content_(content) {}
    // The next line into line; false after the last one.
    bool Next(Line& line);

private:
    std::string_view content_;
    std::size_t pos_ = 0;
};

// The byte-order mark of a UTF-16LE file, as the desktop's registry editor
// writes its exports.
inline constexpr std::string_view Utf16LeMark{"\xFF\xFE", 2};

// Text converted between UTF-16LE (no mark) and UTF-8; false, and nothing
// in To, when From is not well-formed in its encoding.
bool Utf16LeToUtf8(std::string_view From, std::string& To);
bool Utf8ToUtf16Le(std::string_view From, std::string& To);

// A whole file's text as the desktop's editors write it in UTF-16LE: the
// mark, then the text. True when Content was such a file and is now its
// text in UTF-8. One stray byte at the end (a copy cut short, an editor's
// leftover) is dropped rather than cost the whole file; a file that is
// still not well-formed is left as it was (false).
bool FromUtf16LeFile(std::string& Content);
// Whether Content begins with a UTF-16 byte-order mark, either byte order:
// text that 8-bit lines added to would leave in two encodings.
bool HasUtf16Mark(std::string_view Content);
// Text in UTF-8 as such a file, the mark first; false, and Content as it
// was, when it is not well-formed UTF-8.
bool ToUtf16LeFile(std::string& Content);

// A replacement of the text from begin to end (an insertion where the two
// are equal).
struct TextEdit {
    std::size_t begin;
    std::size_t end;
    std::string text;
};

// Text with the edits made, in one pass: ordered by where they begin, edits
// at the same place in the order given. They must not overlap.
std::string ApplyEdits(const std::string& Text, std::vector<TextEdit> Edits);

} // namespace platform::settingstext
