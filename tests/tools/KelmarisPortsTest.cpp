// kelmaris-ports: the COM links it sets and removes (on pseudo-terminals, in
// a configuration folder of the test's own), what it refuses, and the serial
// devices it finds on a machine laid out by the test.
#include "tools/kelmaris-ports/ComLinks.h"
#include "tools/kelmaris-ports/PortsCommand.h"
#include "tools/kelmaris-ports/SerialDeviceScan.h"

#include "platform/serial/LinuxSerialDevice.h"
#include "platform/serial/SimulatorLink.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/EnvironmentVariable.h"
#include "tests/support/OrdinaryUser.h"
#include "tests/support/SessionOn.h"
#include "tests/support/TempDir.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using boardsim::testing::ScopedConfigHome;
using kelmarisports::ComLinks;
using kelmarisports::PortsCommand;
using kelmarisports::SerialDeviceEntry;
using kelmarisports::SerialDeviceScan;

// The terminal end of a pseudo-terminal: a character device that exists
// while the controlling end is held open.
class Pty {
public:
    // O_NOCTTY keeps the new terminal from becoming the test process's controlling terminal. The
    // terminal end can be opened only after grantpt and unlockpt, so both come before the path is
    // handed out. A constructor has no result to report a failure with, hence the abort.
    Pty()
    {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
            std::abort();
        // ptsname may return a static buffer that the next call overwrites; copying it at once
        // lets a test hold several of these side by side.
        path_ = ptsname(master_);
    }
    // Closing the controlling end takes the terminal's path away, so the object must outlive each
    // use of its path.
    ~Pty() { close(master_); }
    // A copy would close the same descriptor a second time, perhaps after the number had been
    // given to another file.
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;
    const std::string& Path() const { return path_; }

private:
    int master_ = -1;
    std::string path_;
};

// What one run left behind. The status starts at -1, which no test expects, so a result that was
// never filled in cannot pass for a real one.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the command inside the test process with string streams in place of the standard ones, so
// that status and both texts can be compared. Tests whose result depends on the devices found pass
// the scan of a machine they laid out.
Outcome RunPorts(const std::vector<std::string>& arguments, const SerialDeviceScan& scan = SerialDeviceScan())
{
    std::ostringstream out, err;
    const int status = PortsCommand(scan).Run(arguments, out, err);
    return {status, out.str(), err.str()};
}

// The error code form does not throw: a missing entry or one that is no link gives an empty
// string, and the caller's comparison fails with a readable message.
std::string LinkTarget(const fs::path& link)
{
    std::error_code error;
    return fs::read_symlink(link, error).string();
}

// Parsing is wider than the range of ports on offer: 10 and Com12 come through as numbers, so that
// the command can answer that COM10 does not exist instead of calling it no number.
TEST(KelmarisPortsTest, ComNumbersAreOneDigitFromOneToNineOrTheirComName)
{
    struct Case {
        const char* text;
        std::optional<int> number;
    };
    // The prefix is matched in either case. A sign, a blank, a leading zero, an exponent or a
    // missing number makes the whole text invalid; nothing is trimmed or read in part.
    const Case cases[] = {
        {"1", 1},          {"9", 9},           {"COM3", 3},         {"com3", 3},       {"Com12", 12},
        {"10", 10},        {"0", std::nullopt}, {"01", std::nullopt}, {"-1", std::nullopt}, {"+1", std::nullopt},
        {" 1", std::nullopt}, {"1 ", std::nullopt}, {"", std::nullopt}, {"COM", std::nullopt}, {"x", std::nullopt},
        {"1e0", std::nullopt}, {"9999", std::nullopt}, {"COM-1", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PortsCommand::ParseComNumber(c.text), c.number) << "'" << c.text << "'";
}

TEST(KelmarisPortsTest, SetLinksAPseudoTerminalTheSerialLayerThenOpens)
{
    // Must stand before the first command, as it leads the configuration folder, and with it the
    // links, to a place of the test's own.
    ScopedConfigHome home;
    Pty first, second;
    const fs::path link = home.Ports() / "COM1";

    Outcome o = RunPorts({"set", "1", first.Path()});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "COM1 -> " + first.Path() + "\n");
    EXPECT_EQ(LinkTarget(link), first.Path());
    // The path is asked of the platform code and not of the command, which ties the two together:
    // a link written under a name the console does not look for would fail here.
    EXPECT_EQ(platform::SerialPortPath(1), link.string()) << "the console's own rule finds it";
    {
        platform::LinuxSerialDevice device;
        EXPECT_EQ(device.Open(1), 0) << "the console's serial layer opens the terminal through the link";
    }

    // Set again: replaced in place, nothing left behind.
    o = RunPorts({"set", "COM1", second.Path()});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(LinkTarget(link), second.Path());
    // Listing the whole folder shows more than the link's target would: a temporary entry left
    // over from the replacement would appear as a second name.
    std::vector<std::string> entries;
    for (const auto& e : fs::directory_iterator(home.Ports()))
        entries.push_back(e.path().filename().string());
    EXPECT_EQ(entries, std::vector<std::string>{"COM1"});

    // The target is the text of the link and the device is where it finally leads. They agree here
    // because a pseudo-terminal's path is not itself a link.
    const kelmarisports::ComPortState state = ComLinks().State(1);
    EXPECT_TRUE(state.hasLink && state.isLink && state.present);
    EXPECT_EQ(state.target, second.Path());
    EXPECT_EQ(state.device, second.Path());

    o = RunPorts({"unset", "1"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "COM1 link removed; it opens /dev/ttyS0\n");
    // symlink_status looks at the entry itself. A plain exists would follow the link and report a
    // dangling one as gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
    // Without a link COM1 falls back to the built-in port, whose number is one lower: COM1 is
    // ttyS0.
    EXPECT_EQ(platform::SerialPortPath(1), "/dev/ttyS0");
    o = RunPorts({"unset", "1"});
    EXPECT_EQ(o.status, 0) << "nothing to remove is no error";
    EXPECT_EQ(o.out, "COM1 has no link; it opens /dev/ttyS0\n");
}

TEST(KelmarisPortsTest, DeviceNamesAreMadeAbsolute)
{
    ScopedConfigHome home;
    Pty pty;
    const std::string number = fs::path(pty.Path()).filename().string();
    // Two spellings of one node, with a step up and down again and with a doubled slash. The link
    // must hold the plain path in both cases, whatever was typed.
    for (const std::string& given : {"/dev/pts/../pts/" + number, "/dev//pts/" + number}) {
        const Outcome o = RunPorts({"set", "2", given});
        EXPECT_EQ(o.status, 0) << given << ": " << o.err;
        EXPECT_EQ(LinkTarget(home.Ports() / "COM2"), pty.Path()) << given;
    }
}

TEST(KelmarisPortsTest, RefusesWhatCannotBeAComPortAndLeavesNothingBehind)
{
    ScopedConfigHome home;
    Pty pty;
    // This file appears only if the $(touch ...) device name below reaches a shell.
    const fs::path marker = home.Root() / "ran";
    std::ofstream(home.Root() / "plain-file") << "x";
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string message;  // the start of what standard error shows
    };
    // Status 2 is for a command line that makes no sense, status 1 for a well-formed request that
    // cannot be met: '0' is no COM number and gives 2, while COM10 is understood but not on offer
    // and gives 1. The name '..' shows the /dev rule at work: it becomes /dev/.. and then /, which
    // the message names. In the last case the line break is shown as '?', so an argument cannot
    // put control characters into the message.
    const std::vector<Case> cases = {
        {{"set", "0", pty.Path()}, 2, "kelmaris-ports: '0' is not a COM number (1 to 9)"},
        {{"set", "10", pty.Path()}, 1, "kelmaris-ports: COM10 does not exist: the console offers COM1 to COM9"},
        {{"unset", "COM10"}, 1, "kelmaris-ports: COM10 does not exist"},
        {{"set", "1", "/etc/passwd"}, 1, "kelmaris-ports: /etc/passwd is not a character device"},
        // A character device that is no terminal; a name without a slash is
        // taken from /dev.
        {{"set", "1", "null"}, 1, "kelmaris-ports: /dev/null is a memory device, not a serial port"},
        {{"set", "1", "/dev/zero"}, 1, "kelmaris-ports: /dev/zero is a memory device"},
        {{"set", "1", (home.Root() / "plain-file").string()}, 1, "kelmaris-ports: " + (home.Root() / "plain-file").string() + " is not a character device"},
        {{"set", "1", "/dev"}, 1, "kelmaris-ports: /dev is not a character device"},
        {{"set", "1", ".."}, 1, "kelmaris-ports: / is not a character device"},
        {{"set", "1", "no-such-device"}, 1, "kelmaris-ports: /dev/no-such-device: No such file or directory"},
        // Terminals that are no serial line, whether or not the user may
        // open them.
        {{"set", "1", "/dev/ptmx"}, 1, "kelmaris-ports: /dev/ptmx is the pseudo-terminal multiplexer"},
        {{"set", "1", "/dev/console"}, 1, "kelmaris-ports: /dev/console is a session's own terminal or the system console"},
        {{"set", "1", "/dev/tty"}, 1, "kelmaris-ports: /dev/tty is a session's own terminal"},
        {{"set", "1", "/dev/kmsg"}, 1, "kelmaris-ports: /dev/kmsg is a memory device, not a serial port"},
        {{"set", "1", "$(touch " + marker.string() + ")"}, 1, "kelmaris-ports: "},
        {{"set", "1", ""}, 1, "kelmaris-ports: no device given"},
        {{"set", "1"}, 2, "kelmaris-ports: usage: kelmaris-ports set [--system] N DEVICE"},
        {{"set", "1", pty.Path(), "extra"}, 2, "kelmaris-ports: usage"},
        {{"unset"}, 2, "kelmaris-ports: usage: kelmaris-ports unset [--system] N"},
        {{"list", "all"}, 2, "kelmaris-ports: list takes no arguments"},
        {{"frob"}, 2, "kelmaris-ports: unknown command 'frob'"},
        {{"set", "1\n2", pty.Path()}, 2, "kelmaris-ports: '1?2' is not a COM number"},
    };
    for (const Case& c : cases) {
        const Outcome o = RunPorts(c.arguments);
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        EXPECT_EQ(o.status, c.status);
        // Only the start is compared, since several cases give just the beginning of a message. If
        // the error text is shorter than that, substr returns all of it and the comparison still
        // fails.
        EXPECT_EQ(o.err.substr(0, c.message.size()), c.message) << o.err;
        EXPECT_EQ(o.out, "");
    }
    EXPECT_FALSE(fs::exists(marker)) << "a device name is never run";
    // A refusal must come before the ports folder is made, not just before the link is.
    EXPECT_FALSE(fs::exists(home.Ports())) << "nothing was created";
}

// A lab is set up before its adapters are plugged in: the names a plug
// brings are taken; a shell's terminal and a virtual console never are.
TEST(KelmarisPortsTest, ANameAPlugBringsIsTakenBeforeTheAdapterIsThere)
{
    ScopedConfigHome home;
    // Names no machine has: this test's own number in each, and tty numbers
    // past any the kernel gives. A lab PC set up with the udev rule has the
    // rule's name, so that one is tried only where it is not there.
    const std::string pid = std::to_string(::getpid());
    std::vector<std::string> names = {"/dev/serial/by-id/usb-Maker_Adapter_Z9-" + pid + "-if00-port0",
                                      "/dev/serial/by-path/pci-0000:00:14.0-usb-0:" + pid + ":1.0-port0",
                                      "/dev/ttyUSB9" + pid, "/dev/ttyACM9" + pid};
    if (!fs::exists(fs::symlink_status("/dev/kelmaris-robot")))
        names.push_back("/dev/kelmaris-robot");
    for (const std::string& name : names) {
        // The test needs names that are absent. An existing entry, even a dangling link, would be
        // judged as it stands and not as the name of an adapter still to come.
        ASSERT_FALSE(fs::exists(fs::symlink_status(name))) << name;
        const Outcome o = RunPorts({"set", "1", name});
        EXPECT_EQ(o.status, 0) << name << ": " << o.err;
        // The command succeeds but says that the device is missing, so a mistyped number does not
        // go unnoticed. Each turn replaces the COM1 link of the turn before.
        EXPECT_NE(o.out.find("not there now: plug the adapter in"), std::string::npos) << o.out;
        EXPECT_EQ(LinkTarget(home.Ports() / "COM1"), name);
    }
    Pty shells;
    // Other tests link a bare pseudo-terminal without trouble; the session running on this one is
    // what gets it refused. The object has to live until the loop below has run.
    const SessionOn shell(shells.Path());
    ASSERT_TRUE(shell.Ok());
    // ttyUSBx has letters where a plug brings a number, so it gets the ordinary message for a
    // missing file and no link.
    std::vector<std::pair<std::string, std::string>> refused = {
        {shells.Path(), " is a shell's terminal (a session's pseudo-terminal), not a serial port"},
        {"/dev/ttyUSBx", ": No such file or directory"},
    };
    // A container often has no virtual consoles, so this case is added only where the node exists.
    if (fs::exists("/dev/tty1"))
        refused.emplace_back("/dev/tty1", " is a virtual console (a text screen), not a serial port");
    for (const auto& [device, why] : refused) {
        const Outcome o = RunPorts({"set", "2", device});
        EXPECT_EQ(o.status, 1) << device;
        EXPECT_EQ(o.err, "kelmaris-ports: " + device + why + "\n");
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(home.Ports() / "COM2")));
}

TEST(KelmarisPortsTest, AnEntryThatIsNotALinkIsTheUsersAndStays)
{
    ScopedConfigHome home;
    Pty pty;
    fs::create_directories(home.Ports());
    std::ofstream(home.Ports() / "COM3") << "notes";
    // An empty folder is something a plain remove call would delete, so COM4 tells whether unset
    // looks at the kind of entry before it removes it.
    fs::create_directory(home.Ports() / "COM4");

    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {"set", "3", pty.Path()}, {"unset", "3"}, {"set", "4", pty.Path()}, {"unset", "4"}}) {
        const Outcome o = RunPorts(arguments);
        EXPECT_EQ(o.status, 1) << testing::PrintToString(arguments);
        EXPECT_NE(o.err.find("not a link; not "), std::string::npos) << o.err;
    }
    // The content is read back because a file that had been replaced or emptied would still exist.
    std::ifstream in(home.Ports() / "COM3");
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "notes");
    EXPECT_TRUE(fs::is_directory(home.Ports() / "COM4"));
}

TEST(KelmarisPortsTest, WithoutAConfigurationFolderNothingIsSet)
{
    Pty pty;
    // A relative XDG_CONFIG_HOME does not count as a folder, and with HOME unset there is nothing
    // to fall back on. The links must not end up below the current directory instead, which the
    // last check looks for.
    const ScopedEnvironmentVariable xdg("XDG_CONFIG_HOME", "relative/cfg");
    const ScopedEnvironmentVariable home("HOME", std::nullopt);
    const Outcome o = RunPorts({"set", "1", pty.Path()});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "kelmaris-ports: no configuration folder: neither XDG_CONFIG_HOME nor HOME names an absolute "
                     "folder\n");
    EXPECT_FALSE(fs::exists("relative"));
}

TEST(KelmarisPortsTest, NamesCompareWithTheirNumbersAsNumbers)
{
    // The list is in the expected order and each name is compared with each, itself included. For
    // i equal to j the answer must be false, as sorting needs a strict order. ttyS2 comes before
    // ttyS10 because 2 is less than 10, and ttyS010x falls between ttyS10 and ttyS11: its number
    // is also 10, and the x after it puts it behind.
    const std::vector<std::string> sorted = {"ttyACM0", "ttyS0",  "ttyS2",   "ttyS10",
                                             "ttyS010x", "ttyS11", "ttyUSB0", "ttyUSB1a"};
    for (std::size_t i = 0; i < sorted.size(); ++i)
        for (std::size_t j = 0; j < sorted.size(); ++j)
            EXPECT_EQ(kelmarisports::NaturalLess(sorted[i], sorted[j]), i < j) << sorted[i] << " < " << sorted[j];
}

// A machine of the test's own: the kernel's tty list, the device folder with
// its nodes (links to pseudo-terminals) and the stable names.
class FakeMachine {
public:
    FakeMachine()
    {
        // Opens the root folder to other users, because one test scans this machine as an ordinary
        // user who must be able to pass through it.
        chmod(root_.c_str(), 0755);
        fs::create_directories(Sys());
        fs::create_directories(Dev());
        fs::create_directories(ById());
    }

    fs::path Sys() const { return root_ / "sys"; }
    fs::path Dev() const { return root_ / "dev"; }
    fs::path ById() const { return root_ / "dev/serial/by-id"; }
    // The scan is given paths only, so the machine must still exist when the scan is used.
    SerialDeviceScan Scan() const { return SerialDeviceScan(Sys().string(), Dev().string(), ById().string()); }

    // A tty the kernel lists; type is the UART type a serial-core port
    // publishes (absent for USB adapters); node is what /dev holds.
    void Tty(const std::string& name, bool hasDevice, const char* type, const std::string& node)
    {
        // Each argument can leave out one piece of evidence: hasDevice false makes an entry with
        // no hardware behind it, a null type leaves out the UART type file, and an empty node
        // leaves the tty listed but absent from the device folder.
        fs::create_directories(Sys() / name);
        if (hasDevice)
            fs::create_directory(Sys() / name / "device");
        if (type)
            std::ofstream(Sys() / name / "type") << type << "\n";
        if (!node.empty())
            fs::create_symlink(node, Dev() / name);
    }
    // A relative target is resolved from the by-id folder, so ../../ttyUSB0 climbs through serial
    // to dev. The target need not exist, which is how an unplugged adapter is laid out.
    void StableName(const std::string& name, const std::string& target) { fs::create_symlink(target, ById() / name); }

private:
    // Must stay above root_: members are initialised in the order of their declaration, and root_
    // reads its path from this one.
    TempDir folder_;
    fs::path root_ = folder_.Path();
};

// Puts the fields of each device on one line, so that a single comparison covers content and order
// and a failure shows the whole list.
std::string Describe(const std::vector<SerialDeviceEntry>& devices)
{
    std::string text;
    for (const SerialDeviceEntry& d : devices)
        text += d.path + " [" + d.stableName + "] " + (d.mayOpen ? "open" : "closed") + " " + d.group + " " +
                (d.groupMayOpen ? "group-rw" : "group-no") + "\n";
    return text;
}

TEST(KelmarisPortsTest, FindsTheSerialDevicesWithTheirStableNames)
{
    FakeMachine m;
    // Each node is a separate pseudo-terminal, so two entries count as one device only where the
    // test points them at the same one.
    Pty s0, s2, s10, empty, usb, elsewhere;
    m.Tty("ttyS0", true, "4", s0.Path());
    m.Tty("ttyS10", true, "4", s10.Path());
    m.Tty("ttyS2", true, "4", s2.Path());
    m.Tty("ttyS1", true, "0", empty.Path());  // a UART slot with no port
    m.Tty("tty0", false, nullptr, empty.Path());  // a virtual terminal
    m.Tty("ttyUSB0", true, nullptr, usb.Path());
    m.Tty("ttyACM0", true, nullptr, "");  // listed, but no node in /dev
    m.StableName("usb-Maker_Adapter_A1-if00-port0", "../../ttyUSB0");
    m.StableName("usb-Maker_Adapter_A1-alias", usb.Path());   // a second name for the same device
    m.StableName("usb-Other_Board-if00", elsewhere.Path());  // not in the kernel's list here
    m.StableName("usb-Unplugged-if00", (m.Dev() / "ttyUSB9").string());
    // Gives the group both reading and writing, which is what group-rw stands for. The others keep
    // the mode they were created with, and for them group-no is expected.
    chmod(usb.Path().c_str(), 0660);

    const std::vector<SerialDeviceEntry> found = m.Scan().List();
    // Stops the test here when the list is empty, since the next line reads its first element.
    ASSERT_FALSE(found.empty());
    const std::string group = found[0].group;  // the pseudo-terminals' (tty, normally)
    const std::string dev = m.Dev().string();
    const std::string byId = m.ById().string();
    // Left out are ttyS1 (type 0), tty0 (no device), ttyACM0 (no node) and the unplugged name,
    // which leads nowhere. ttyUSB0 appears once although two stable names lead to it, and is shown
    // with the alias. The device known only by its stable name is listed under the path that name
    // leads to.
    EXPECT_EQ(Describe(found),
              dev + "/ttyS0 [] open " + group + " group-no\n" +
              dev + "/ttyS2 [] open " + group + " group-no\n" +
              dev + "/ttyS10 [] open " + group + " group-no\n" +
              dev + "/ttyUSB0 [" + byId + "/usb-Maker_Adapter_A1-alias] open " + group + " group-rw\n" +
              elsewhere.Path() + " [" + byId + "/usb-Other_Board-if00] open " + group + " group-no\n");
}

TEST(KelmarisPortsTest, ADeviceClosedToTheUserNamesTheGroupToJoin)
{
    FakeMachine m;
    Pty usb;
    m.Tty("ttyUSB0", true, nullptr, usb.Path());
    // Only the device's group may use it, as the dialout group does on a
    // desktop; the test's user (or nobody, for the superuser) is not in it.
    ASSERT_EQ(chmod(usb.Path().c_str(), 0060), 0);
    const SerialDeviceScan scan = m.Scan();
    // The superuser passes any mode check, so the scan has to run as an ordinary user to meet a
    // closed device. The callback's results come back as one string, hence the description and the
    // listing are joined.
    const std::string listed = RunAsOrdinaryUser([&] {
        std::string text = Describe(scan.List());
        std::ostringstream out, err;
        PortsCommand(scan).Run({}, out, err);
        const std::string listing = out.str();
        // The device's two lines.
        const auto at = listing.find("  " + (m.Dev() / "ttyUSB0").string());
        // Cuts from the device's line to the next blank line, leaving out the COM ports that
        // depend on the machine. If the device is not listed, the whole listing is returned so
        // that the failure shows what was printed.
        return text + (at == std::string::npos ? listing : listing.substr(at, listing.find("\n\n", at) - at));
    });
    // A second scan under the test's own user only supplies the group's name, which differs
    // between systems. The mode bits do not hide the device: it is listed even where it may not be
    // opened.
    const std::vector<SerialDeviceEntry> asUs = scan.List();
    ASSERT_EQ(asUs.size(), 1u);
    const std::string group = asUs[0].group;
    const std::string node = (m.Dev() / "ttyUSB0").string();
    EXPECT_EQ(listed, node + " [] closed " + group + " group-rw\n" + "  " + node + "\n      no access: join the group " +
                          group + " (sudo usermod -aG " + group + " \"$USER\"), then log in again");
}

TEST(KelmarisPortsTest, ListShowsEachComPortAndWhereItLeads)
{
    ScopedConfigHome home;
    FakeMachine m;
    Pty usb, other;
    m.Tty("ttyUSB0", true, nullptr, usb.Path());
    m.StableName("usb-Maker_Adapter_A1-if00-port0", usb.Path());
    // Set by its stable name and not by its node. The link must keep that name, as the expected
    // COM1 line shows, so that it still finds the adapter after a replug gives it another ttyUSB
    // number.
    ASSERT_EQ(RunPorts({"set", "1", (m.ById() / "usb-Maker_Adapter_A1-if00-port0").string()}).status, 0);
    ASSERT_EQ(RunPorts({"set", "2", other.Path()}).status, 0);
    // This link and those after it are made directly, bypassing the checks of the set command,
    // because the listing has to cope with whatever it finds in the folder.
    fs::create_symlink(m.Dev() / "ttyUSB7", home.Ports() / "COM3");
    fs::create_symlink("/dev/evil\n\x1b[2J", home.Ports() / "COM4");
    // A relative target is taken from the link's own folder, so this link leads to itself.
    fs::create_symlink("COM6", home.Ports() / "COM6");
    // A C1 control (CSI) as UTF-8 and as a lone byte, and a letter that stays.
    fs::create_symlink("/dev/a\xc2\x9b" "b\x9b" "c\xc3\xa9", home.Ports() / "COM7");
    // A simulated board's link whose simulator was killed.
    fs::create_symlink(other.Path(), home.Ports() / "COM8");
    // COM8 leads to the same terminal as COM2. The lock file beside it is what makes the listing
    // call it stale instead of a device not found above.
    std::ofstream(platform::SimulatorLockPath((home.Ports() / "COM8").string()))
        << platform::SimulatorLockText(999999, other.Path());

    const Outcome o = RunPorts({"list"}, m.Scan());
    EXPECT_EQ(o.status, 0);
    // In COM4 the line break and the escape character each become '?', and the harmless rest, [2J,
    // stays. In COM7 the two bytes c2 9b are one character and become one '?', the lone 9b becomes
    // another, and c3 a9 is a letter and is kept. COM5 has no link and shows the built-in port,
    // again numbered one lower: ttyS4.
    const std::string expected[] = {
        "Serial devices:\n  " + (m.Dev() / "ttyUSB0").string() + "  " +
            (m.ById() / "usb-Maker_Adapter_A1-if00-port0").string() + "\n      you may open it\n",
        "COM ports (your links in " + home.Ports().string() + "; none for every user):\n",
        "  COM1  -> " + (m.ById() / "usb-Maker_Adapter_A1-if00-port0").string() + "  (" + usb.Path() + ")\n",
        "  COM2  -> " + other.Path() + "  (" + other.Path() + ", not a serial port found above)\n",
        "  COM3  -> " + (m.Dev() / "ttyUSB7").string() + "  missing: the device is not there (unplugged?)\n",
        "  COM4  -> /dev/evil??[2J  missing",
        "  COM5  /dev/ttyS4 (built-in port, no link)",
        "  COM6  -> COM6  a loop: the links lead round to themselves\n",
        "  COM7  -> /dev/a?b?c\xc3\xa9  missing",
        "  COM8  -> " + other.Path() + "  stale: left by a simulated board that no longer runs",
    };
    // Each piece is searched for on its own, so the order of the lines is not checked. Pieces
    // without a line break at the end leave the rest of their line open.
    for (const std::string& line : expected)
        EXPECT_NE(o.out.find(line), std::string::npos) << "missing:\n" << line << "\nin:\n" << o.out;
}

// One folder for every session: a desktop's XDG_CONFIG_DIRS (a shell's, a
// sudo's) must not move the administrator's links where others never look.
TEST(KelmarisPortsTest, SystemLinksLiveInOneFolderWhateverTheSearchPath)
{
    const ScopedEnvironmentVariable dirs("XDG_CONFIG_DIRS", "/etc/xdg/xdg-ubuntu:/etc/xdg");
    struct Case {
        const char* override;
        std::string folder;
    };
    // Only an absolute path replaces the default folder; unset, empty and relative values all fall
    // back to it. The search path set above must not show in any result.
    const Case cases[] = {
        {nullptr, "/etc/xdg/Vandermolt/ports"},
        {"", "/etc/xdg/Vandermolt/ports"},
        {"relative/ports", "/etc/xdg/Vandermolt/ports"},
        {"/lab/ports", "/lab/ports"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::SystemPortLinkFolder(c.override), c.folder) << (c.override ? c.override : "(unset)");
}

// A classroom: the administrator names COM1 once for every student; a
// student's own link still wins.
TEST(KelmarisPortsTest, ALinkForEveryUserServesWhoeverHasNoneOfTheirOwn)
{
    ScopedConfigHome home;
    Pty lab, mine;
    const fs::path systemLink = home.SystemPorts() / "COM1";

    // Run as an ordinary user even when the test has superuser rights, so the refusal is checked
    // either way. Status and message travel back in one string, which is why the status is
    // compared as the text '1 '.
    const std::string refused = RunAsOrdinaryUser([&] {
        const Outcome o = RunPorts({"set", "--system", "1", lab.Path()});
        return std::to_string(o.status) + " " + o.err;
    });
    EXPECT_EQ(refused.substr(0, 2), "1 ") << refused;
    EXPECT_NE(refused.find("only the administrator"), std::string::npos) << refused;
    EXPECT_FALSE(fs::exists(fs::symlink_status(systemLink)));

    // Placed after the refusal checks, so these still count when an ordinary user runs the tests.
    if (geteuid() != 0)
        GTEST_SKIP() << "setting a link for every user needs the superuser";
    // With this mask new folders would come out as 0700, closed to other users. The 0755 expected
    // below therefore shows that the command sets the mode itself and does not rely on the
    // caller's mask. The mask belongs to the whole process and is put back before the first check
    // that can leave the test.
    const mode_t mask = ::umask(077);
    Outcome o;
    {
        // What a session's search path says does not move the link.
        const ScopedEnvironmentVariable dirs("XDG_CONFIG_DIRS", "/etc/xdg/xdg-ubuntu:/etc/xdg");
        o = RunPorts({"set", "--system", "1", lab.Path()});
    }
    ::umask(mask);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(LinkTarget(systemLink), lab.Path());
    EXPECT_FALSE(fs::exists(fs::symlink_status(home.Ports() / "COM1"))) << "no link of the user's own";
    for (const fs::path& folder : {systemLink.parent_path(), systemLink.parent_path().parent_path()})
        EXPECT_EQ(fs::status(folder).permissions(), fs::perms(0755)) << folder << ": every user reads it";
    // With no link of the user's own, the lookup goes on to the link for every user; the built-in
    // port comes last.
    EXPECT_EQ(platform::SerialPortPath(1), systemLink.string());
    {
        platform::LinuxSerialDevice device;
        EXPECT_EQ(device.Open(1), 0) << "the console opens the administrator's link";
    }
    o = RunPorts({"list"});
    EXPECT_NE(o.out.find("  COM1  -> " + lab.Path() + "  (for every user)"), std::string::npos) << o.out;

    // A set without --system writes to the user's folder and leaves the administrator's link in
    // place, as the unset below brings to light.
    ASSERT_EQ(RunPorts({"set", "1", mine.Path()}).status, 0);
    EXPECT_EQ(platform::SerialPortPath(1), (home.Ports() / "COM1").string()) << "the user's own link wins";
    o = RunPorts({"list"});
    EXPECT_NE(o.out.find("  COM1  -> " + mine.Path() + "  ("), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find("for every user)"), std::string::npos) << o.out;

    // Undoes the two layers one at a time: without the user's link the administrator's serves
    // again, and without that COM1 is back at ttyS0.
    ASSERT_EQ(RunPorts({"unset", "1"}).status, 0);
    EXPECT_EQ(platform::SerialPortPath(1), systemLink.string());
    ASSERT_EQ(RunPorts({"unset", "--system", "1"}).status, 0);
    EXPECT_EQ(platform::SerialPortPath(1), "/dev/ttyS0");
}

// Starts the built program as a child process, where the other tests call the command class
// directly, so its handling of real arguments and its exit status are covered too.
TEST(KelmarisPortsTest, TheProgramSetsListsAndRemovesALink)
{
    ScopedConfigHome home;
    Pty pty;
    const auto run = [&](std::vector<std::string> arguments) {
        ChildProcess ports(KELMARIS_PORTS_PROGRAM, ChildSetup{std::move(arguments), {}, {}, false});
        // Generous: the machine is shared.
        const std::optional<int> status = ports.Wait(std::chrono::seconds(30));
        // A child that has not ended in time gives no status and is recorded as -1, which fails
        // each status check below. Standard error is not collected apart, so that field stays
        // empty.
        return Outcome{status.value_or(-1), ports.Output(), ""};
    };
    EXPECT_EQ(run({"set", "2", pty.Path()}).status, 0);
    EXPECT_EQ(LinkTarget(home.Ports() / "COM2"), pty.Path());
    // With no arguments the program lists, so the link just set must show up here.
    const Outcome listed = run({});
    EXPECT_EQ(listed.status, 0);
    EXPECT_NE(listed.out.find("  COM2  -> " + pty.Path()), std::string::npos) << listed.out;
    EXPECT_EQ(run({"unset", "2"}).status, 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(home.Ports() / "COM2")));
    EXPECT_EQ(run({"set", "2", "/etc/passwd"}).status, 1);
    EXPECT_EQ(run({"--help"}).status, 0);
}

} // namespace
