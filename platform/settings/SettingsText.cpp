/*
 * Converts settings text between UTF-16LE and UTF-8, compares and trims it, splits it into lines
 * and splices edits into it. Both directions of conversion go through Convert; the whole-file
 * functions add or strip the byte-order mark around it. LineWalker gives byte offsets into the
 * text it walks, the same terms in which ApplyEdits takes its edits. The views handed out own
 * nothing, so the text behind them must outlive them.
 */
#include "platform/settings/SettingsText.h"

#include "platform/TextTrim.h"

#include <algorithm>
#include <cerrno>

#include <iconv.h>

namespace platform::settingstext {

namespace {

const char* const Blanks = " \t\r";

// The whole of From converted, or false at the first byte that does not
// belong to a whole character of its encoding.
bool Convert(const char* toCode, const char* fromCode, std::string_view from, std::string& to)
{
    // The output is emptied before the input is read, so from must not be a view into to.
    to.clear();
    const iconv_t cd = ::iconv_open(toCode, fromCode);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    char* in = const_cast<char*>(from.data());
    std::size_t inLeft = from.size();
    // Twice the input is enough both ways: a UTF-8 byte becomes at most two bytes, a two-byte
    // UTF-16 unit at most three. Five ASCII bytes get room for 26 and use 10.
    std::string out(from.size() * 2 + 16, '\0');
    std::size_t done = 0;
    bool ok = true;
    while (inLeft > 0) {
        char* outPtr = out.data() + done;
        std::size_t outLeft = out.size() - done;
        const std::size_t n = ::iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        done = out.size() - outLeft;
        if (n != static_cast<std::size_t>(-1))
            break;
        if (errno != E2BIG) {
            ok = false;  // EILSEQ, or EINVAL: a character cut off at the end
            break;
        }
        // iconv has moved in and inLeft past what it converted, so the next round resumes there;
        // done is an offset because growing may move the buffer.
        out.resize(out.size() * 2);
    }
    ::iconv_close(cd);
    if (!ok)
        return false;
    out.resize(done);
    to = std::move(out);
    return true;
}

} // namespace

bool Utf16LeToUtf8(std::string_view From, std::string& To)
{
    return Convert("UTF-8", "UTF-16LE", From, To);
}

bool Utf8ToUtf16Le(std::string_view From, std::string& To)
{
    return Convert("UTF-16LE", "UTF-8", From, To);
}

bool FromUtf16LeFile(std::string& Content)
{
    std::string_view body(Content);
    if (body.substr(0, Utf16LeMark.size()) != Utf16LeMark)
        return false;
    body.remove_prefix(Utf16LeMark.size());
    if (body.size() % 2 != 0)
        body.remove_suffix(1);
    std::string text;
    if (!Utf16LeToUtf8(body, text))
        return false;
    // body is a view into Content, which may therefore be replaced only after the conversion.
    Content = std::move(text);
    return true;
}

bool HasUtf16Mark(std::string_view Content)
{
    return Content.starts_with(Utf16LeMark) || Content.starts_with(std::string_view("\xFE\xFF", 2));
}

bool ToUtf16LeFile(std::string& Content)
{
    std::string encoded;
    if (!Utf8ToUtf16Le(Content, encoded))
        return false;
    Content = std::string(Utf16LeMark) + encoded;
    return true;
}

bool IsBlank(char c)
{
    return std::string_view(Blanks).find(c) != std::string_view::npos;
}

std::string Trim(const std::string& s)
{
    return std::string(TrimmedView(s));
}

char LowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    return true;
}

std::string_view TrimmedView(std::string_view s)
{
    return TrimmedBy(s, Blanks);
}

bool LineWalker::Next(Line& line)
{
    if (pos_ >= content_.size())
        return false;
    line.begin = pos_;
    const std::size_t nl = content_.find('\n', pos_);
    if (nl == std::string_view::npos) {
        line.text = content_.substr(pos_);
        line.eol = {};
        pos_ = content_.size();
        return true;
    }
    // A "\r" counts only within this line, hence nl > pos_. In "a\r\nb" the text is "a", the line
    // end is two bytes, and pos_ becomes 3.
    const std::size_t textEnd = nl > pos_ && content_[nl - 1] == '\r' ? nl - 1 : nl;
    line.text = content_.substr(pos_, textEnd - pos_);
    line.eol = content_.substr(textEnd, nl + 1 - textEnd);
    pos_ = nl + 1;
    return true;
}

std::string ApplyEdits(const std::string& Text, std::vector<TextEdit> Edits)
{
    std::stable_sort(Edits.begin(), Edits.end(),
                     [](const TextEdit& a, const TextEdit& b) { return a.begin < b.begin; });
    std::size_t extra = 0;
    for (const TextEdit& e : Edits)
        extra += e.text.size();
    std::string out;
    out.reserve(Text.size() + extra);
    std::size_t pos = 0;
    for (const TextEdit& e : Edits) {
        // Copies the untouched text between two edits; an overlap would make this unsigned length
        // wrap. "abcdef" with 1 to 3 replaced by "X" and "Y" inserted at 4 gives "aXdYef".
        out.append(Text, pos, e.begin - pos);
        out += e.text;
        pos = e.end;
    }
    out.append(Text, pos, std::string::npos);
    return out;
}

} // namespace platform::settingstext
