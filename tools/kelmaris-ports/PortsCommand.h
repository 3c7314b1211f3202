#pragma once

#include "tools/kelmaris-ports/SerialDeviceScan.h"

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace kelmarisports {

// The kelmaris-ports command: lists the serial devices and the COM links,
// sets and removes a link.
class PortsCommand {
public:
    explicit PortsCommand(SerialDeviceScan scan = SerialDeviceScan());

    // arguments without the program's name; the exit status: 0 done,
    // 1 refused or failed, 2 not understood.
    int Run(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) const;

    static std::string Usage();
    // "1" to "9", also written "COM1" (any case); nothing else.
    static std::optional<int> ParseComNumber(const std::string& text);
    // Control characters (a newline in a file name, an escape sequence)
    // shown as '?', so that a name cannot rewrite what the terminal shows.
    static std::string Printable(const std::string& text);

private:
    void List(std::ostream& out) const;

    SerialDeviceScan scan_;
};

} // namespace kelmarisports
