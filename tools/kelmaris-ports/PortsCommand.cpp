/*
 * Turns the words of a command line into either a listing of serial devices and COM ports or a
 * change to one COM link, and yields an exit status. Run picks the path: the listing joins the
 * injected device scan with the state ComLinks reports for each number, while set and unset parse
 * the number here and leave the range check and the file work to ComLinks. Text from outside, such
 * as arguments, device names, link targets and ComLinks' messages, goes through Printable before
 * it reaches a stream, so that a name holding control bytes cannot drive the terminal. No state is
 * kept between runs apart from the scan object.
 */
#include "tools/kelmaris-ports/PortsCommand.h"

#include "platform/Version.h"
#include "platform/serial/LinuxSerialDevice.h"
#include "tools/kelmaris-ports/ComLinks.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <system_error>

#include <sys/stat.h>

namespace kelmarisports {

namespace {

// The tests run from the best case down, and each relies on the ones before it. Group advice comes
// only after groupMayOpen is known to be true, since joining a group whose members are refused too
// would not help.
std::string AccessText(const SerialDeviceEntry& d)
{
    if (d.mayOpen)
        return "you may open it";
    const std::string group = PortsCommand::Printable(d.group);
    if (!d.groupMayOpen)
        return "no access: only its owner may open it";
    if (d.userInGroupFile)
        return "no access yet: you are in the group " + group + " since this session began; log in again";
    return "no access: join the group " + group + " (sudo usermod -aG " + group + " \"$USER\"), then log in again";
}

// Both names lead to one device (a link and its target, say).
bool SameDevice(const std::string& a, const std::string& b)
{
    // stat follows links, so a /dev/serial/by-id name and its target give the same device number.
    // That number means something only for device nodes, hence the character device tests; a path
    // that cannot be reached matches nothing, not even itself.
    struct stat sa{}, sb{};
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && S_ISCHR(sa.st_mode) && S_ISCHR(sb.st_mode) &&
           sa.st_rdev == sb.st_rdev;
}

} // namespace

PortsCommand::PortsCommand(SerialDeviceScan scan) : scan_(std::move(scan)) {}

std::string PortsCommand::Usage()
{
    return "Usage: kelmaris-ports [list]\n"
           "       kelmaris-ports set [--system] N DEVICE\n"
           "       kelmaris-ports unset [--system] N\n"
           "Shows the serial devices of this machine and which of them the robot console\n"
           "opens as COM1 to COM9, and makes a device COM N or takes that name away again.\n"
           "\n"
           "  list           the serial devices (with their stable /dev/serial/by-id names and\n"
           "                 whether you may open them) and the COM1 to COM9 links (default)\n"
           "  set N DEVICE   make DEVICE the port COM N (N from 1 to 9); a name without a\n"
           "                 slash is taken from /dev; prefer the /dev/serial/by-id name, which\n"
           "                 stays the same whichever USB socket the adapter is plugged into\n"
           "  unset N        remove the link, so that COM N is the built-in port again\n"
           "  --system       with set or unset: the link for every user of this machine\n"
           "                 (root only), used by whoever has no link of their own\n"
           "  --help         show this help\n"
           "  --version      show the version\n"
           "\n"
           "Your links live in $XDG_CONFIG_HOME/Vandermolt/ports (~/.config/Vandermolt/ports),\n"
           "those for every user in /etc/xdg/Vandermolt/ports (whatever XDG_CONFIG_DIRS\n"
           "says, so that every session finds them); yours win.\n";
}

// Accepts a bare number or one after COM in any letter case: "3" and "com3" both give 3. The range
// is not checked here, so "COM12" gives 12 and ComLinks refuses it with its own message.
std::optional<int> PortsCommand::ParseComNumber(const std::string& text)
{
    std::string digits = text;
    // The size must exceed 3 for the prefix to be dropped, so a lone "COM" stays whole and fails
    // the digit test below.
    if (digits.size() > 3 && std::equal(digits.begin(), digits.begin() + 3, "COM",
                                        [](char a, char b) { return std::toupper(static_cast<unsigned char>(a)) == b; }))
        digits.erase(0, 3);
    // Three digits at most keep std::stoi from overflowing, and refusing a leading zero rules out
    // both "0" and "03".
    if (digits.empty() || digits.size() > 3 || digits[0] == '0' ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return std::stoi(digits);
}

std::string PortsCommand::Printable(const std::string& text)
{
    // Control characters become '?': the C0 ones and DEL, and the C1 ones
    // (0x80 to 0x9F), which a terminal takes as commands whether they come
    // as UTF-8 (C2 80 to C2 9F) or as a lone byte. Any other byte that is no
    // part of a whole UTF-8 character is a '?' too; letters of any language
    // stay as they are.
    std::string shown;
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
        const unsigned char c = byte(i);
        if (c < 0x80) {
            shown += c < 0x20 || c == 0x7f ? '?' : static_cast<char>(c);
            ++i;
            continue;
        }
        // The lead byte gives the length of the character. Zero marks a byte that cannot start
        // one: a stray continuation byte, C0 and C1 (overlong forms only), or F5 and above.
        const std::size_t length = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
        // The length is tested against the end of the text first, so the loop below never reads
        // past a character that was cut off.
        bool whole = length > 0 && i + length <= text.size();
        for (std::size_t k = 1; whole && k < length; ++k)
            whole = (byte(i + k) & 0xC0) == 0x80;
        // After E0 a second byte below A0 would be an overlong form, and after ED one from A0 up
        // would be a surrogate half; neither is valid UTF-8.
        if (whole && length == 3)
            whole = !(c == 0xE0 && byte(i + 1) < 0xA0) && !(c == 0xED && byte(i + 1) >= 0xA0);
        // Likewise F0 needs a second byte of at least 90, and F4 one below 90, or the value would
        // pass U+10FFFF.
        if (whole && length == 4)
            whole = !(c == 0xF0 && byte(i + 1) < 0x90) && !(c == 0xF4 && byte(i + 1) >= 0x90);
        if (!whole || (c == 0xC2 && byte(i + 1) < 0xA0)) {
            shown += '?';
            i += whole ? length : 1;
            continue;
        }
        shown.append(text, i, length);
        i += length;
    }
    return shown;
}

// Returns 0 when done, 1 when ComLinks refuses or fails, and 2 when the command line itself is
// wrong.
int PortsCommand::Run(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) const
{
    const auto misuse = [&](const std::string& what) {
        err << "kelmaris-ports: " << Printable(what) << "\nTry 'kelmaris-ports --help'.\n";
        return 2;
    };
    if (arguments.empty() || (arguments.size() == 1 && arguments[0] == "list")) {
        List(out);
        return 0;
    }
    const std::string& command = arguments[0];
    if (command == "--help" || command == "-h") {
        out << Usage();
        return 0;
    }
    if (command == "--version") {
        out << "kelmaris-ports " << platform::ProgramVersion() << "\n";
        return 0;
    }
    if (command != "set" && command != "unset")
        return misuse(command == "list"           ? "list takes no arguments"
                      : command.starts_with('-') ? "unknown option '" + command + "'"
                                                 : "unknown command '" + command + "'");
    // The option counts only directly after the command. For "set --system 3 ttyUSB0", first is 2
    // and wanted is 4; the exact count is what guarantees that the indexes used below exist.
    const bool system = arguments.size() > 1 && arguments[1] == "--system";
    const std::size_t first = system ? 2 : 1;
    const std::size_t wanted = first + (command == "set" ? 2 : 1);
    if (arguments.size() != wanted)
        return misuse(command == "set" ? "usage: kelmaris-ports set [--system] N DEVICE"
                                       : "usage: kelmaris-ports unset [--system] N");
    const auto number = ParseComNumber(arguments[first]);
    if (!number)
        return misuse("'" + arguments[first] + "' is not a COM number (1 to 9)");

    const ComLinks links;
    const LinkScope scope = system ? LinkScope::System : LinkScope::User;
    std::string message;
    // ComLinks fills message on success as well as on failure, so one line is printed either way
    // and only the stream and the prefix differ.
    const bool done = command == "set" ? links.Set(*number, arguments[first + 1], message, scope)
                                       : links.Unset(*number, message, scope);
    (done ? out : err) << (done ? "" : "kelmaris-ports: ") << Printable(message) << "\n";
    return done ? 0 : 1;
}

void PortsCommand::List(std::ostream& out) const
{
    // Scanned once, and used again below to tell whether a COM port leads to one of the devices
    // listed here.
    const std::vector<SerialDeviceEntry> devices = scan_.List();
    out << "Serial devices:\n";
    if (devices.empty())
        out << "  none found (plug in the robot's USB serial adapter)\n";
    for (const SerialDeviceEntry& d : devices) {
        out << "  " << Printable(d.path);
        if (!d.stableName.empty())
            out << "  " << Printable(d.stableName);
        out << "\n      " << AccessText(d) << "\n";
    }

    const ComLinks links;
    // Only folders that are there: a folder named that does not exist sends
    // the reader looking for nothing.
    const auto existing = [](const std::string& link) {
        // With an error code, is_directory reports a folder that cannot be examined as false
        // instead of throwing and ending the listing.
        std::error_code error;
        const std::string folder = link.empty() ? std::string() : std::filesystem::path(link).parent_path().string();
        return !folder.empty() && std::filesystem::is_directory(folder, error) ? folder : std::string();
    };
    // COM1's link path stands for the whole set here; only its parent folder is shown.
    const std::string own = existing(
        platform::SerialPortLinkPath(ComLinks::First, std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME")));
    const std::string system = existing(platform::SystemPortLinkPath(ComLinks::First));
    out << "\nCOM ports";
    if (!own.empty() && !system.empty())
        out << " (your links in " << Printable(own) << ", those for every user in " << Printable(system) << ")";
    else if (!own.empty())
        out << " (your links in " << Printable(own) << "; none for every user)";
    else if (!system.empty())
        out << " (no links of yours; those for every user in " << Printable(system) << ")";
    else
        out << " (no links yet)";
    out << ":\n";
    for (int n = ComLinks::First; n <= ComLinks::Last; ++n) {
        const ComPortState s = links.State(n);
        out << "  COM" << n << "  ";
        if (s.hasLink && s.isLink)
            out << "-> " << Printable(s.target) << (s.forEveryUser ? "  (for every user)" : "");
        else if (s.hasLink)
            out << Printable(s.linkPath) << " (not a link)";
        else
            out << Printable(s.opens) << " (built-in port, no link)";
        // The order matters, as the states overlap: someonesTerminal is set only along with stale,
        // and loop only when present is false, so the narrower case is tested first. The last
        // branch adds the final device when the link names something else, such as a by-id name; a
        // link straight to /dev/ttyUSB0 gets no addition.
        if (s.someonesTerminal)
            out << "  stale: the pseudo-terminal is a session's terminal now (a shell's, say); not opened";
        else if (s.stale)
            out << "  stale: left by a simulated board that no longer runs (not opened; the next board-sim "
                   "replaces it)";
        else if (s.loop)
            out << "  a loop: the links lead round to themselves";
        else if (!s.present)
            out << (s.hasLink ? "  missing: the device is not there (unplugged?)" : "  no such device");
        else if (std::none_of(devices.begin(), devices.end(),
                              [&](const SerialDeviceEntry& d) { return SameDevice(d.path, s.opens); }))
            out << "  (" << Printable(s.device) << ", not a serial port found above)";
        else if (s.hasLink && s.device != s.target)
            out << "  (" << Printable(s.device) << ")";
        out << "\n";
    }
    out << "\nkelmaris-ports set N DEVICE makes DEVICE the port COM N; kelmaris-ports unset N removes it.\n";
}

} // namespace kelmarisports
