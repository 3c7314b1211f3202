#include "platform/TextTrim.h"

namespace platform {

std::string_view TrimmedBy(std::string_view Text, std::string_view Blanks)
{
    const std::size_t first = Text.find_first_not_of(Blanks);
    // The empty view still points into Text, at its end: ParseNumber subtracts the two data
    // pointers.
    if (first == std::string_view::npos)
        return Text.substr(Text.size());
    return Text.substr(first, Text.find_last_not_of(Blanks) + 1 - first);
}

} // namespace platform
