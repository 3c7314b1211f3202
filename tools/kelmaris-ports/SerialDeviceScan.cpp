#include "tools/kelmaris-ports/SerialDeviceScan.h"

#include "platform/serial/LinuxSerialDevice.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <string_view>
#include <system_error>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelmarisports {

namespace fs = std::filesystem;

namespace {

// The user is a member of gid as far as the group database knows, which is
// what counts at the next login.
bool ListedInGroup(gid_t gid)
{
    const passwd* user = getpwuid(getuid());
    if (!user || !user->pw_name)
        return false;
    if (user->pw_gid == gid)
        return true;
    const group* entry = getgrgid(gid);
    if (!entry || !entry->gr_mem)
        return false;
    for (char** member = entry->gr_mem; *member; ++member)
        if (user->pw_name == std::string(*member))
            return true;
    return false;
}

SerialDeviceEntry Describe(const std::string& path, const struct stat& st)
{
    SerialDeviceEntry e;
    e.path = path;
    // Opened for reading and writing, as the console opens it; access()
    // answers for the real user, the one who runs the console.
    e.mayOpen = access(path.c_str(), R_OK | W_OK) == 0;
    const group* owner = getgrgid(st.st_gid);
    e.group = owner && owner->gr_name ? owner->gr_name : std::to_string(st.st_gid);
    e.groupMayOpen = (st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
    e.userInGroupFile = ListedInGroup(st.st_gid);
    return e;
}

} // namespace

bool NaturalLess(const std::string& a, const std::string& b)
{
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const bool digitA = std::isdigit(static_cast<unsigned char>(a[i]));
        const bool digitB = std::isdigit(static_cast<unsigned char>(b[j]));
        if (digitA && digitB) {
            std::size_t endA = i, endB = j;
            while (endA < a.size() && std::isdigit(static_cast<unsigned char>(a[endA])))
                ++endA;
            while (endB < b.size() && std::isdigit(static_cast<unsigned char>(b[endB])))
                ++endB;
            // Without leading zeros the longer number is the larger.
            std::string_view numA(a.data() + i, endA - i), numB(b.data() + j, endB - j);
            while (numA.size() > 1 && numA.front() == '0')
                numA.remove_prefix(1);
            while (numB.size() > 1 && numB.front() == '0')
                numB.remove_prefix(1);
            if (numA.size() != numB.size())
                return numA.size() < numB.size();
            if (numA != numB)
                return numA < numB;
            i = endA;
            j = endB;
        } else {
            if (a[i] != b[j])
                return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
            ++i;
            ++j;
        }
    }
    return a.size() - i < b.size() - j;
}

SerialDeviceScan::SerialDeviceScan(std::string sysClassTty, std::string dev, std::string byId)
    : sysClassTty_(std::move(sysClassTty)), dev_(std::move(dev)), byId_(std::move(byId))
{
}

std::vector<SerialDeviceEntry> SerialDeviceScan::List() const
{
    std::error_code error;

    // Stable names by device number; several links to one device keep the
    // first in order.
    std::map<dev_t, std::string> stableNames;
    std::vector<std::string> links;
    for (const auto& link : fs::directory_iterator(byId_, error))
        links.push_back(link.path().string());
    std::sort(links.begin(), links.end());
    std::map<dev_t, std::string> byIdOnly;  // devices the links reach, by number
    for (const std::string& link : links) {
        struct stat st{};
        if (stat(link.c_str(), &st) != 0 || !S_ISCHR(st.st_mode))
            continue;
        stableNames.emplace(st.st_rdev, link);
        std::error_code ignored;
        byIdOnly.emplace(st.st_rdev, fs::canonical(link, ignored).string());
    }

    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(sysClassTty_, error)) {
        const fs::path tty = entry.path();
        std::error_code ignored;
        if (!fs::exists(tty / "device", ignored))
            continue;  // a virtual terminal or the like
        if (platform::EmptyUartSlot(tty.string()))
            continue;
        names.push_back(tty.filename().string());
    }
    std::sort(names.begin(), names.end(), NaturalLess);

    std::vector<SerialDeviceEntry> found;
    for (const std::string& name : names) {
        const std::string path = (fs::path(dev_) / name).string();
        struct stat st{};
        if (stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode))
            continue;
        SerialDeviceEntry e = Describe(path, st);
        if (const auto it = stableNames.find(st.st_rdev); it != stableNames.end())
            e.stableName = it->second;
        byIdOnly.erase(st.st_rdev);
        found.push_back(std::move(e));
    }
    // A device the stable links know but the kernel's list did not show
    // (a container without /sys, for one).
    for (const auto& [number, path] : byIdOnly) {
        struct stat st{};
        if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode))
            continue;
        SerialDeviceEntry e = Describe(path, st);
        e.stableName = stableNames[number];
        found.push_back(std::move(e));
    }
    return found;
}

} // namespace kelmarisports
