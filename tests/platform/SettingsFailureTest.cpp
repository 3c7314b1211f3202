// The settings files under another program's lock, at the size limit, and
// refused for every other reason: a refused write keeps the file as it was
// and says why on standard error, and nothing makes a program wait long.
#include "platform/QuitSignalReader.h"
#include "platform/settings/AtomicFile.h"
#include "platform/settings/ConfigFolder.h"
#include "platform/settings/FileLock.h"
#include "platform/settings/IniFile.h"
#include "platform/settings/Registry.h"

#include "SettingsFiles.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <unistd.h>

using platform::AtomicFile;
using platform::ERegistryException;
using platform::FileLock;
using platform::TIniFile;
using platform::TRegistry;
using namespace settingstest;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string WithKey = "REGEDIT4\n\n" + KeyLine + "\n\"WheelsDiameter\"=hex:9a,99,99,99,99,99,b9,3f\n";

// The twelve values a console restores and saves.
const char* const Values[] = {"WheelsDiameter",          "WheelsDistance",          "WheelsMinRevolutions",
                              "WheelsMaxRevolutions",    "JoystickCalibrationMinX", "JoystickCalibrationMinY",
                              "JoystickCalibrationMaxX", "JoystickCalibrationMaxY", "MoveSpeedMin",
                              "MoveSpeedMax",            "RotateSpeedMin",          "RotateSpeedMax"};

long Milliseconds(Clock::duration d)
{
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

// A stuck program holding a file's lock: a child that takes it and waits
// until it is killed.
class LockHolder {
public:
    explicit LockHolder(const std::string& fileName)
    {
        const std::string lockFile = FileLock::LockFileOf(fileName);
        int ready[2];
        if (::pipe(ready) != 0)
            std::abort();
        child_ = StartChild([&] {
            ::close(ready[0]);
            const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT, 0600);
            if (fd < 0 || ::flock(fd, LOCK_EX) != 0 || ::write(ready[1], "r", 1) != 1)
                return 1;
            for (;;)
                ::pause();
        });
        ::close(ready[1]);
        char c = 0;
        ok_ = ::read(ready[0], &c, 1) == 1;
        ::close(ready[0]);
    }
    ~LockHolder() { Stop(); }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    bool Ok() const { return ok_; }
    void Stop()
    {
        if (child_ > 0) {
            ::kill(child_, SIGKILL);
            WaitForChild(child_);
            child_ = -1;
        }
    }

private:
    pid_t child_ = -1;
    bool ok_ = false;
};

// Runs body in a child whose standard error goes to errFile.
int WithStandardError(const fs::path& errFile, const std::function<int()>& body)
{
    return RunInChild([&] {
        const int fd = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0 || ::dup2(fd, 2) < 0)
            return 101;
        return body();
    });
}

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

class SettingsFailureTest : public testing::Test {
protected:
    TempDir dir;
    std::string file = dir / "Vandermolt/Kelmaris.reg";
    fs::path err = dir / "stderr.txt";

    void SetUp() override { fs::create_directories(dir / "Vandermolt"); }
    std::string Err() const { return fs::exists(err) ? ReadText(err) : std::string(); }
    void QuitSignalEndsTheWait(int signal);
};

// A stuck program holding the lock costs one short wait for the whole run,
// not one per write (a first start made thirteen writes, ten seconds each),
// and nothing is written without the lock: the stuck writer would later
// write its own stale copy over it.
TEST_F(SettingsFailureTest, AHeldLockCostsOneShortWaitAndEveryWriteIsRefused)
{
    for (const bool firstStart : {true, false}) {
        SCOPED_TRACE(firstStart ? "first start: the key is created" : "the key exists");
        fs::remove(file);
        if (!firstStart)
            WriteText(file, WithKey);
        LockHolder holder(file);
        ASSERT_TRUE(holder.Ok());
        const int result = WithStandardError(err, [&] {
            ::alarm(30);
            const auto start = Clock::now();
            TRegistry reg(file);
            reg.OpenKey(Key, true);
            int refused = 0;
            for (const char* name : Values) {
                try {
                    reg.WriteFloat(name, 1.0);
                } catch (const ERegistryException& e) {
                    // The box's text, and why: the lock.
                    refused += std::string(e.what()) == "Failed to set data for '" + std::string(name) + "'" &&
                               Contains(e.Reason(), "another program keeps its lock");
                }
            }
            if (refused != 12)
                return 1;
            // Generous: one wait, on a shared machine.
            return Milliseconds(Clock::now() - start) < Milliseconds(FileLock::LongestWait) + 2500 ? 0 : 2;
        });
        EXPECT_EQ(result, 0) << "1: a write went ahead, 2: waited more than once, -1: still waiting after 30 s";
        if (firstStart)
            EXPECT_FALSE(fs::exists(file)) << "nothing written without the lock";
        else
            EXPECT_EQ(ReadText(file), WithKey) << "nothing written without the lock";
        EXPECT_TRUE(Contains(Err(), file + " was not written: another program keeps its lock " +
                                        FileLock::LockFileOf(file)))
            << Err();

        holder.Stop();
        TRegistry reg(file);
        ASSERT_TRUE(reg.OpenKey(Key, true));
        EXPECT_NO_THROW(reg.WriteFloat("WheelsDistance", 0.34)) << "written once the holder is gone";
    }
}

// A lock held for a moment at a first start (another console's save) costs
// that start's writes, not the run's: the key is created at a later write,
// and the exit's save goes through.
TEST_F(SettingsFailureTest, ALockHeldForAMomentAtStartLeavesTheExitSaveWhole)
{
    fs::remove(file);
    LockHolder holder(file);
    ASSERT_TRUE(holder.Ok());
    testing::internal::CaptureStderr();
    TRegistry reg(file);
    EXPECT_FALSE(reg.OpenKey(Key, true)) << "the key cannot be created while the lock is held";
    holder.Stop();
    reg.BeginUpdate();
    for (const char* name : Values)
        reg.WriteFloat(name, 1.0);
    EXPECT_NO_THROW(reg.EndUpdate());
    testing::internal::GetCapturedStderr();
    TRegistry after(file);
    ASSERT_TRUE(after.OpenKey(Key, false));
    for (const char* name : Values)
        EXPECT_EQ(after.ReadFloat(name), 1.0) << name;
}

// A write past the file-size limit (ulimit -f) fails with its reason, and
// the program that reads its quit signals from a descriptor is not told to
// quit by it.
TEST_F(SettingsFailureTest, AWritePastTheFileSizeLimitFailsWithItsReasonAndEndsNothing)
{
    const std::string ini = dir / "kelmaris.INI";
    const int result = WithStandardError(err, [&] {
        // As the programs start; nothing here ignores SIGXFSZ itself.
        platform::QuitSignalReader signals;
        const rlimit limit{1024, 1024};
        if (!signals.Active() || ::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return 10;
        TIniFile calibration(ini);
        try {
            calibration.WriteString("Range", "Note", std::string(4096, 'x'));
            return 1;
        } catch (const TIniFile::EWriteError& e) {
            if (!Contains(platform::ErrorBoxText(e), std::strerror(EFBIG)))
                return 2;
        }
        return signals.Drain() == 0 ? 0 : 3;
    });
    EXPECT_EQ(result, 0) << "1: written, 2: the box does not say why, 3: read as a quit, -1: ended by the signal";
    EXPECT_FALSE(fs::exists(ini));
}

// Every quit signal (blocked, as the programs block the signals they read
// from a descriptor) ends the wait at once, and the program's later writes
// do not wait either: the program ends without delay.
TEST_F(SettingsFailureTest, AQuitSignalEndsTheWaitForALockAtOnce)
{
    for (const int signal : {SIGTERM, SIGUSR1, SIGQUIT})
        QuitSignalEndsTheWait(signal);
}

// The usual order: the quit signal comes while the program is idle, its loop
// reads it from the descriptor and closes the window, and the exit's save
// then meets another program's lock. A program told to quit does not wait
// for it (two files held: twice the whole wait otherwise).
TEST_F(SettingsFailureTest, AQuitSignalAlreadyReadSparesTheExitSaveItsWait)
{
    WriteText(file, WithKey);
    const std::string ini = dir / "kelmaris.INI";
    fs::remove(ini);
    LockHolder registryHolder(file);
    LockHolder iniHolder(ini);
    ASSERT_TRUE(registryHolder.Ok() && iniHolder.Ok());
    const pid_t child = StartChild([&] {
        ::alarm(30);
        platform::QuitSignalReader signals;
        if (!signals.Active())
            return 10;
        ::kill(::getpid(), SIGTERM);
        if (signals.Drain() != 1)
            return 11;
        const auto start = Clock::now();
        TRegistry reg(file);
        if (!reg.OpenKey(Key, false))
            return 12;
        try {
            reg.WriteFloat("WheelsDistance", 0.34);
            return 1;
        } catch (const ERegistryException&) {
        }
        TIniFile calibration(ini);
        try {
            calibration.WriteInteger("Range", "MaxZ", 1);
            return 2;
        } catch (const TIniFile::EWriteError&) {
        }
        // Generous, on a shared machine; well below one whole wait of 2 s.
        return Milliseconds(Clock::now() - start) > 1300 ? 3 : 0;
    });
    EXPECT_EQ(WaitForChild(child), 0) << "1, 2: written without the lock; 3: the exit's saves waited";
}

void SettingsFailureTest::QuitSignalEndsTheWait(int signal)
{
    SCOPED_TRACE(strsignal(signal));
    WriteText(file, WithKey);
    const std::string ini = dir / "kelmaris.INI";
    fs::remove(ini);
    LockHolder registryHolder(file);
    LockHolder iniHolder(ini);
    ASSERT_TRUE(registryHolder.Ok() && iniHolder.Ok());
    const pid_t child = StartChild([&] {
        ::alarm(30);
        const platform::QuitSignalReader signals;
        if (!signals.Active())
            return 10;
        const auto start = Clock::now();
        TRegistry reg(file);
        if (!reg.OpenKey(Key, false))
            return 11;
        try {
            reg.WriteFloat("WheelsDistance", 0.34);
            return 1;
        } catch (const ERegistryException&) {
        }
        const auto interrupted = Clock::now();
        TIniFile calibration(ini);
        try {
            calibration.WriteInteger("Range", "MaxZ", 1);
            return 2;
        } catch (const TIniFile::EWriteError&) {
        }
        // The signal came after about 300 ms; generous bounds, on a shared
        // machine, below the wait of 2 s.
        if (Milliseconds(interrupted - start) > 1300)
            return 3;
        return Milliseconds(Clock::now() - interrupted) > 500 ? 4 : 0;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(child, signal);
    EXPECT_EQ(WaitForChild(child), 0) << "1, 2: written without the lock; 3: the signal did not end the wait; "
                                         "4: a later write waited";
    EXPECT_EQ(ReadText(file), WithKey);
    EXPECT_FALSE(fs::exists(ini));
}

// The lock file is never reached through a link planted in its place: what
// the link names is not created (nor truncated, nor locked), and the write
// goes on as where no lock file can be made.
TEST_F(SettingsFailureTest, APlantedLockFileLinkIsNotFollowed)
{
    const std::string ini = dir / "kelmaris.INI";
    for (const std::string& name : {file, ini}) {
        SCOPED_TRACE(name);
        const fs::path target = dir / ("planted-for-" + fs::path(name).filename().string());
        fs::create_symlink(target, FileLock::LockFileOf(name));
        if (name == file) {
            TRegistry reg(file);
            ASSERT_TRUE(reg.OpenKey(Key, true));
            EXPECT_NO_THROW(reg.WriteInteger("JoystickCalibrationMinX", -300));
        } else {
            TIniFile calibration(ini);
            EXPECT_NO_THROW(calibration.WriteInteger("Range", "MaxZ", 1));
        }
        EXPECT_FALSE(fs::exists(fs::symlink_status(target))) << "the link's target was created";
        EXPECT_TRUE(fs::is_symlink(FileLock::LockFileOf(name))) << "the link stays as planted";
    }
}

// A FIFO given as the settings file is refused before anything opens it: a
// writer blocked on it would be released by any opening (and a device could
// be endless, or be a robot).
TEST_F(SettingsFailureTest, AFifoIsRefusedBeforeItIsOpened)
{
    const std::string fifo = dir / "Kelmaris.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const pid_t writer = StartChild([&] {
        // Blocks until a reader opens the FIFO.
        return ::open(fifo.c_str(), O_WRONLY) >= 0 ? 0 : 1;
    });
    // Time for the writer to reach its open and block there.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    {
        TRegistry reg(fifo);
        EXPECT_FALSE(reg.OpenKey(Key, true));
        EXPECT_THROW(reg.WriteFloat("WheelsDistance", 0.34), ERegistryException);
        TIniFile calibration(fifo);
        EXPECT_EQ(calibration.ReadInteger("Range", "MaxZ", 7), 7);
        EXPECT_THROW(calibration.WriteInteger("Range", "MaxZ", 1), TIniFile::EWriteError);
        std::string content;
        EXPECT_EQ(AtomicFile::Read(fifo, content), AtomicFile::ReadResult::Failed);
        EXPECT_NE(AtomicFile::Replace(fifo, "x"), 0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    int status = 0;
    EXPECT_EQ(::waitpid(writer, &status, WNOHANG), 0) << "the FIFO was opened: its writer went on";
    // Released by a reader of the test's own.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    EXPECT_EQ(WaitForChild(writer), 0);
    ::close(reader);
    EXPECT_TRUE(fs::is_fifo(fifo));

    TRegistry device("/dev/null");
    EXPECT_FALSE(device.OpenKey(Key, true)) << "a device is no settings file";
}

// The programs read at most 16 MiB, and never write more than that: a file
// they wrote is one they can read back. The limit is pinned in bytes.
TEST_F(SettingsFailureTest, NothingLargerThanWhatIsReadBackIsWritten)
{
    constexpr std::size_t Limit = 16 * 1024 * 1024;
    const std::string atLimit = dir / "at-limit";
    const std::string over = dir / "over";
    WriteText(atLimit, std::string(Limit, 'x'));
    WriteText(over, std::string(Limit + 1, 'x'));
    std::string content;
    EXPECT_EQ(AtomicFile::Read(atLimit, content), AtomicFile::ReadResult::Ok);
    EXPECT_EQ(content.size(), Limit);
    EXPECT_EQ(AtomicFile::Read(over, content), AtomicFile::ReadResult::Failed);

    WriteText(atLimit, "old");
    EXPECT_EQ(AtomicFile::Replace(atLimit, std::string(Limit, 'n')), 0) << "exactly the limit is written";
    EXPECT_EQ(fs::file_size(atLimit), Limit);
    WriteText(over, "old");
    EXPECT_EQ(AtomicFile::Replace(over, std::string(Limit + 1, 'n')), EFBIG);
    EXPECT_EQ(ReadText(over), "old");

    // A settings file a few bytes under the limit, holding the user's
    // values: the run's missing values would take it past the limit, and
    // the next start could read none of them.
    std::string settings = WithKey + ";";
    settings += std::string(Limit - 10 - settings.size() - 1, '-') + "\n";
    ASSERT_EQ(settings.size(), Limit - 10);
    WriteText(file, settings);
    const int result = WithStandardError(err, [&] {
        TRegistry reg(file);
        if (!reg.OpenKey(Key, false) || reg.ReadFloat("WheelsDiameter") != 0.1)
            return 1;
        try {
            reg.WriteFloat("WheelsDistance", 0.34);
        } catch (const ERegistryException& e) {
            return std::string(e.what()) == "Failed to set data for 'WheelsDistance'" ? 0 : 2;
        }
        return 3;
    });
    EXPECT_EQ(result, 0) << "1: not read, 2: another message, 3: written";
    EXPECT_EQ(fs::file_size(file), Limit - 10);
    EXPECT_TRUE(Contains(Err(), file + " was not written: it would grow to ")) << Err();
    EXPECT_TRUE(Contains(Err(), "16 MiB")) << Err();

    // An INI file exactly at the limit takes no new key.
    const std::string ini = dir / "kelmaris.INI";
    const std::string iniText = "[Range]\nMaxZ=5\n;" + std::string(Limit - 17, '-') + "\n";
    ASSERT_EQ(iniText.size(), Limit);
    WriteText(ini, iniText);
    TIniFile calibration(ini);
    EXPECT_EQ(calibration.ReadInteger("Range", "MaxZ", 7), 5);
    EXPECT_THROW(calibration.WriteInteger("Center", "CenterX", 1), TIniFile::EWriteError);
    EXPECT_EQ(fs::file_size(ini), Limit);
}

// Each refusal says why on standard error, with the file's path; the error
// box keeps its fixed text first and says why on the next line.
TEST_F(SettingsFailureTest, EveryRefusedWriteSaysWhy)
{
    struct Case {
        const char* what;
        std::function<int(const std::function<int()>&)> run;  // runs the console's start in its setting
        std::optional<std::string> xdg, home;
        std::string reason;
    };
    const auto asOrdinaryUser = [&](const std::function<int()>& body) { return AsOrdinaryUser(dir.Path(), body); };
    const auto plain = [](const std::function<int()>& body) { return RunInChild(body); };
    // Room for the message, not for the file.
    const auto fullDisk = [](const std::function<int()>& body) { return WithFileSizeLimit(2048, body); };
    const Case cases[] = {
        {"a read-only file", asOrdinaryUser, dir.Path().string(), "/home", "it is read-only for you"},
        {"a full disk", fullDisk, dir.Path().string(), "/home", std::strerror(EFBIG)},
        {"HOME unset", plain, std::nullopt, std::nullopt, "no configuration folder: HOME is not set"},
        {"HOME empty", plain, std::nullopt, "", "no configuration folder: HOME is empty"},
        {"HOME relative", plain, "relative/cfg", "home",
         "no configuration folder: XDG_CONFIG_HOME (relative/cfg) is not an absolute folder and HOME (home) is not "
         "an absolute folder"},
        {"HOME the root folder", asOrdinaryUser, std::nullopt, "/",
         "no configuration folder: HOME is the root folder (/), no user's own"},
        // A service account's HOME=/nonexistent: the system's to make, never the console's.
        {"HOME not there", plain, std::nullopt, dir / "gone-home",
         "its folder " + (dir / "gone-home/.config/Vandermolt") + " cannot be made (" +
             std::strerror(ENOENT) + ")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir / "Vandermolt");
        fs::create_directories(dir / "Vandermolt");
        WriteText(file, WithKey + std::string(3000, ';') + "\n");
        fs::remove(err);
        const int result = c.run([&] {
            // Standard error into a file the child opens before it drops its rights.
            const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
            if (fd < 0 || ::dup2(fd, 2) < 0)
                return 101;
            ::chmod(file.c_str(), c.reason == "it is read-only for you" ? 0444 : 0644);
            c.xdg ? ::setenv("XDG_CONFIG_HOME", c.xdg->c_str(), 1) : ::unsetenv("XDG_CONFIG_HOME");
            c.home ? ::setenv("HOME", c.home->c_str(), 1) : ::unsetenv("HOME");
            const std::string folder = platform::UserConfigFolder();
            TRegistry reg(folder.empty() ? std::string() : folder + "/Kelmaris.reg");
            reg.OpenKey(Key, true);
            try {
                reg.WriteFloat("WheelsDistance", 0.34);
            } catch (const ERegistryException& e) {
                if (std::string(e.what()) != "Failed to set data for 'WheelsDistance'")
                    return 2;
                return Contains(platform::ErrorBoxText(e), "Failed to set data for 'WheelsDistance'\n") &&
                               Contains(e.Reason(), c.reason)
                           ? 0
                           : 3;
            }
            return 1;
        });
        if (result == CannotDropPrivileges)
            continue;  // an ordinary user cannot be stood for here
        EXPECT_EQ(result, 0) << "1: written, 2: another message in the box, 3: the box does not say why";
        EXPECT_TRUE(Contains(Err(), c.reason)) << Err();
        EXPECT_FALSE(fs::exists("/.config/Vandermolt/Kelmaris.reg.lock"));
        EXPECT_FALSE(fs::exists(dir / "gone-home")) << "a HOME made";
    }
}

} // namespace
