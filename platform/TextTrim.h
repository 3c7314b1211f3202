#pragma once

#include <string_view>

namespace platform {

// Text without the characters of Blanks before and after it, as a view into
// it. What counts as blank is the caller's rule: a settings file's lines may
// end in a carriage return, a number typed by the operator may not.
std::string_view TrimmedBy(std::string_view Text, std::string_view Blanks);

} // namespace platform
