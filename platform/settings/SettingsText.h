#pragma once

#include <string>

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
bool SameName(const std::string& a, const std::string& b);

} // namespace platform::settingstext
