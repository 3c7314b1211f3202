/*
 * Takes a TJoystickex through calibrating, loading, saving and destruction, with a fake joystick
 * service for the stick and real INI files on disk. A stick must be captured before its centre or
 * range can be calibrated; the limits and centre then yield the factors, and the destructor saves
 * them while automatic saving is on. Many tests switch that off first, so that the end of a
 * component writes nothing behind their back. Where the file goes depends on the executable's
 * path, the environment and the user's rights, so the later tests vary these and run some steps as
 * an ordinary user.
 */
#include "joystick/Joystickex.h"
#include "platform/settings/IniFile.h"

#include "JoystickFixture.h"
#include "tests/support/EnvironmentVariable.h"
#include "tests/support/OrdinaryUser.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

using joystick::Gameport2;
using joystick::TJoystickex;
using Log = std::vector<std::string>;

namespace {

// Gives every test a device 0 whose stick rests at X 32000 and Y 33000. Neither is 0 or 32767, so
// a centre taken from the stick cannot be confused with a starting value.
class JoystickCalibrationTest : public JoystickFixture {
protected:
    void SetUp() override
    {
        service->devices[0] = FakeJoystickService::FullRange();
        service->positions[0] = {32000, 33000, 100, 0};
    }
};

TEST_F(JoystickCalibrationTest, CalibrateCenterNeedsACapturedStick)
{
    auto j = Make();
    j->SetCalAutoSave(false);
    EXPECT_FALSE(j->CalibrateCenter());
    EXPECT_EQ(j->CenterX(), 0);
    // A new component has not computed its factors yet, and a refused centre calibration must not
    // start doing so.
    EXPECT_EQ(j->FactorRightX(), 0.0);
    EXPECT_TRUE(service->log.empty()) << "no position query";

    ASSERT_TRUE(j->Activate());
    EXPECT_TRUE(j->CalibrateCenter());
    EXPECT_EQ(j->CenterX(), 32000);
    EXPECT_EQ(j->CenterY(), 33000);
    // The right limit is still the starting 32767, so the factor is 767 / 400 = 1.9175.
    EXPECT_DOUBLE_EQ(j->FactorRightX(), (32767.0 - 32000) / 400) << "recomputed";
}

TEST_F(JoystickCalibrationTest, CentreStaysWhenACapturedStickDoesNotAnswer)
{
    auto j = Make();
    j->SetCalAutoSave(false);
    // The values stand in the order left, up, right and down limit, MaxZ, MinZ, centre X, centre
    // Y.
    Load(*j, {0, 0, 65535, 65535, 65535, 0, 100, 200});
    ASSERT_TRUE(j->Activate());
    service->positionAnswers = false;
    // True means only that a stick is captured. Without an answer the loaded centre 100, 200
    // stays, and the factor is 65435 / 400 = 163.5875.
    EXPECT_TRUE(j->CalibrateCenter());
    EXPECT_EQ(j->CenterX(), 100);
    EXPECT_EQ(j->CenterY(), 200);
    EXPECT_DOUBLE_EQ(j->FactorRightX(), (65535.0 - 100) / 400);
}

TEST_F(JoystickCalibrationTest, StartCalibrateRangeNeedsACapturedStick)
{
    auto j = Make();
    j->SetCalAutoSave(false);
    j->SetGamePort(joystick::Gameport1);
    const Calibration before = Calibration::Of(*j);
    EXPECT_FALSE(j->StartCalibrateRange());
    EXPECT_FALSE(j->Calibrating());
    EXPECT_EQ(Calibration::Of(*j), before);

    ASSERT_TRUE(j->Activate());
    ASSERT_TRUE(j->CalibrateCenter());
    const double factor = j->FactorLeftX();
    EXPECT_TRUE(j->StartCalibrateRange());
    EXPECT_TRUE(j->Calibrating());
    // With all four limits on the centre, the range collected holds only what the stick reaches
    // from now on, not the old limits. MaxZ and MinZ both start at 32767, which is 65535 / 2
    // rounded down.
    EXPECT_EQ(Calibration::Of(*j), (Calibration{32000, 33000, 32000, 33000, 32767, 32767, 32000, 33000}))
        << "limits on the centre, Z on half the device's Z maximum";
    EXPECT_EQ(j->FactorLeftX(), factor) << "factors unchanged until the first widening";

    j->Deactivate();
    EXPECT_TRUE(j->Calibrating()) << "releasing the stick does not end the calibration";
    j->StopCalibrateRange();
    EXPECT_FALSE(j->Calibrating());
    // Nothing has widened the limits, so the left one still equals the centre. Such an empty span
    // gives the factor 1.0, not 0.
    EXPECT_EQ(j->FactorLeftX(), 1.0) << "recomputed from the collected limits";
}

TEST_F(JoystickCalibrationTest, StopCalibrateRangeWhileIdleOnlyRecomputes)
{
    auto j = Make();
    j->SetCalAutoSave(false);
    Load(*j, {0, 0, 800, 600, 0, 0, 400, 300});
    j->StopCalibrateRange();
    EXPECT_FALSE(j->Calibrating());
    // (800 - 400) / 400 = 1.0, from the loaded right limit and centre.
    EXPECT_EQ(j->FactorRightX(), 1.0);
    // The limits and the centre are as loaded; only MaxZ differs, as the 0 given for it has become
    // 32767.
    EXPECT_EQ(Calibration::Of(*j), (Calibration{0, 0, 800, 600, 32767, 0, 400, 300}));
}

TEST_F(JoystickCalibrationTest, LoadingWithoutAFileGivesTheDefaults)
{
    auto j = Make();
    j->SetCalAutoSave(false);
    j->SetGamePort(joystick::Gameport1);
    j->LoadCalibration();
    // Loading sets MaxZ to 32000 when the key is missing, unlike the 32767 a new component starts
    // with. Reading must not create the file either.
    EXPECT_EQ(Calibration::Of(*j), (Calibration{-32767, -32767, 32767, 32767, 32000, 0, 0, 0}));
    EXPECT_FALSE(std::filesystem::exists(iniFile));
}

TEST_F(JoystickCalibrationTest, SavedCalibrationLoadsBack)
{
    const Calibration odd{-5, 17, 65000, 64000, 1234, -77, 31000, 32001};
    {
        auto j = Make();
        j->SetCalAutoSave(false);
        Load(*j, odd);
        // Load leaves a file behind. With it removed, the text compared below can only come from
        // SaveCalibration, including the order of sections and keys in a new file.
        std::filesystem::remove(iniFile);
        j->SaveCalibration();
    }
    EXPECT_EQ(ReadText(iniFile), "[Range]\nMaxLeftUPX=-5\nMaxLeftUPy=17\nMaxrightDownx=65000\nMaxrightDowny=64000\n"
                                 "MaxZ=1234\nMinZ=-77\n\n[Center]\nCenterX=31000\nCenterY=32001\n");
    // A second component, so that the values can only have come through the file.
    auto k = Make();
    k->SetCalAutoSave(false);
    k->LoadCalibration();
    EXPECT_EQ(Calibration::Of(*k), odd);
}

TEST_F(JoystickCalibrationTest, HandEditedFileIsReadAndKeptOnSave)
{
    const std::string edited = "; my stick\n"
                               "[range]\n"
                               "maxleftupx = 100\n"
                               "MaxZ=0x7D00\n"
                               "MinZ=lots\n"
                               "MaxrightDownx=$FF00\n"
                               "[CENTER]\n"
                               "CenterX=0X10\n";
    WriteText(iniFile, edited);
    auto j = Make();
    j->LoadCalibration();
    // Key and section names match in any case. 0x7D00 is 32000, $FF00 is 65280 and 0X10 is 16;
    // "lots" is no number, so MinZ gets its default 0, and the three missing keys get theirs.
    EXPECT_EQ(Calibration::Of(*j), (Calibration{100, -32767, 0xFF00, 32767, 32000, 0, 16, 0}));

    j->SaveCalibration();
    // Saving rewrites each known key in its place, with the file's spelling of the name but
    // without the blanks around the equals sign. Missing keys follow the last key of their
    // section, and the note on top stays. The unreadable "lots" is replaced by the 0 that was
    // loaded for it.
    EXPECT_EQ(ReadText(iniFile), "; my stick\n"
                                 "[range]\n"
                                 "maxleftupx=100\n"
                                 "MaxZ=32000\n"
                                 "MinZ=0\n"
                                 "MaxrightDownx=65280\n"
                                 "MaxLeftUPy=-32767\n"
                                 "MaxrightDowny=32767\n"
                                 "[CENTER]\n"
                                 "CenterX=16\n"
                                 "CenterY=0\n");
    j->SetCalAutoSave(false);
}

TEST_F(JoystickCalibrationTest, CalAutoLoadReadsTheFileEachTimeItIsSetTrue)
{
    auto j = Make();
    j->SetCalAutoSave(false);
    Load(*j, {1, 2, 3, 4, 5, 6, 7, 8});
    j->SetCalAutoLoad(false);
    WriteText(iniFile, "[Center]\nCenterX=99\n");
    j->SetCalAutoLoad(false);
    EXPECT_EQ(j->CenterX(), 7) << "false only stores";
    j->SetCalAutoLoad(true);
    // A load replaces the whole calibration: keys missing from the file go to their defaults and
    // do not keep the 1 to 6 loaded before.
    EXPECT_EQ(Calibration::Of(*j), (Calibration{-32767, -32767, 32767, 32767, 32000, 0, 99, 0}));
    WriteText(iniFile, "[Center]\nCenterX=42\n");
    // The property is already true here, yet setting it must read the file again; a setter that
    // returned early on an equal value would leave 99.
    j->SetCalAutoLoad(true);
    EXPECT_EQ(j->CenterX(), 42);
}

TEST_F(JoystickCalibrationTest, DestructorSavesAndReleasesTheStick)
{
    {
        auto j = Make();
        j->SetGamePort(Gameport2);
        // Cleared after the port is chosen, so that the log holds only what follows.
        service->log.clear();
        Load(*j, {1, 2, 3, 4, 5, 6, 7, 8});
    }
    // Gameport2 is the service's device 1. The release is sent even though this test never
    // activated the stick.
    EXPECT_EQ(service->log, (Log{"release 1"}));
    auto k = Make();
    k->SetCalAutoSave(false);
    k->LoadCalibration();
    EXPECT_EQ(Calibration::Of(*k), (Calibration{1, 2, 3, 4, 5, 6, 7, 8}));

    // Without this the file of the first part would still be there, and the check below could not
    // tell whether the second component wrote one.
    std::filesystem::remove(iniFile);
    {
        auto j = Make();
        j->SetCalAutoSave(false);
    }
    EXPECT_FALSE(std::filesystem::exists(iniFile)) << "CalAutoSave false";
}

TEST_F(JoystickCalibrationTest, FailedSaveRaisesTheFileError)
{
    // Set before Make, because the component gets its path when it is constructed.
    exe = dir / "no-such-folder/pintaval";
    auto j = Make();
    j->SetCalAutoSave(false);
    try {
        j->SaveCalibration();
        FAIL() << "no error";
    } catch (const platform::TIniFile::EWriteError& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to write to " + dir / "no-such-folder/pintaval.INI");
    }
}

TEST_F(JoystickCalibrationTest, FailedAutomaticSaveIsReportedAndTheStickStillReleased)
{
    // A folder that does not exist, and one that nobody may write to (not
    // even the superuser, who may write to any folder of a disk). With no
    // configuration folder known the file stays there for any user.
    const ScopedEnvironmentVariable xdg("XDG_CONFIG_HOME", std::nullopt);
    const ScopedEnvironmentVariable home("HOME", std::nullopt);
    // /proc does exist, so the reason given there is the system's error text and not the one about
    // a missing folder.
    const std::pair<std::string, std::string> cases[] = {
        {dir / "no-such-folder", "its folder " + dir / "no-such-folder does not exist"},
        {"/proc", "No such file or directory"},
    };
    for (const auto& [folder, why] : cases) {
        SCOPED_TRACE(folder);
        exe = folder + "/pintaval";
        // The box says why: standard error is unseen from a desktop menu.
        const std::string told = folder + "/pintaval.INI was not written: " + why;
        const std::string expected = "Unable to write to " + folder + "/pintaval.INI\n" + told;
        {
            auto j = Make();
            ASSERT_TRUE(j->Activate());
            std::string reported;
            j->OnAutoSaveError = [&](platform::TObject*, const std::string& message) { reported = message; };
            // Destroyed by hand because `reported` is declared after j and would be gone before it
            // at the end of the block, while the handler still writes to it.
            j.reset();
            EXPECT_EQ(reported, expected);
            // A save that fails in the destructor must not keep the release from happening.
            EXPECT_TRUE(service->captured.empty());
        }
        {
            auto j = Make();
            testing::internal::CaptureStderr();
            j.reset();
            // The settings layer's reason first, then the message itself.
            const std::string said = testing::internal::GetCapturedStderr();
            // Without a handler the reason appears twice: in the settings layer's own line, and
            // again as the second line of the message.
            EXPECT_EQ(said, told + "; it is left as it is\n" + expected + "\n")
                << "no handler: standard error";
        }
    }
}

// The superuser's run of an installed program without a home of its own
// (HOME unset, empty, relative or the root folder: a service, a bare sudo)
// writes nothing: not beside the program, where it would stand for every
// user's calibration, nor under /.config. The box says why.
TEST_F(JoystickCalibrationTest, AnInstalledProgramWithoutAHomeWritesNothing)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "the superuser's run: only it may write to the system's folders";
    // A folder of the test's own under one of the system's prefixes.
    char made[] = "/opt/kelmaris-test-XXXXXX";
    ASSERT_NE(::mkdtemp(made), nullptr);
    const std::filesystem::path installed(made);
    // Removes the folder however the test ends, also when a failed ASSERT returns early.
    const struct Removed {
        std::filesystem::path folder;
        ~Removed() { std::filesystem::remove_all(folder); }
    } removed{installed};
    // The machine may already have this folder, so the test checks that its presence is unchanged,
    // not that it is absent.
    const bool hadRootConfig = std::filesystem::exists("/.config");
    exe = (installed / "pintaval").string();
    const ScopedEnvironmentVariable xdg("XDG_CONFIG_HOME", std::nullopt);
    const std::pair<std::optional<std::string>, std::string> homes[] = {
        {std::nullopt, "HOME is not set"},
        {"", "HOME is empty"},
        {"relative", "HOME (relative) is not an absolute folder"},
        {"/", "HOME is the root folder (/), no user's own"},
    };
    for (const auto& [value, why] : homes) {
        SCOPED_TRACE(value ? "HOME=" + *value : "HOME unset");
        const ScopedEnvironmentVariable home("HOME", value);
        std::string reported;
        {
            auto j = Make();
            ASSERT_TRUE(j->Activate());
            // A calibration of the user's: only that is saved where a shared
            // one can stand.
            j->AcceptCalibration();
            j->OnAutoSaveError = [&](platform::TObject*, const std::string& message) { reported = message; };
            // Captured only to keep the expected complaints out of the test's output; the text
            // itself is dropped.
            testing::internal::CaptureStderr();
            j.reset();
            testing::internal::GetCapturedStderr();
        }
        EXPECT_TRUE(std::filesystem::is_empty(installed)) << "written beside the installed program";
        // The message has the bare file name, as no folder was found to put the file in.
        EXPECT_NE(reported.find("Unable to write to pintaval.INI\n"), std::string::npos) << reported;
        EXPECT_NE(reported.find(why), std::string::npos) << reported;
    }
    EXPECT_EQ(std::filesystem::exists("/.config"), hadRootConfig) << "nothing made in the root folder";
}

TEST_F(JoystickCalibrationTest, FileIsNamedAfterTheExecutableWithTheExtensionINI)
{
    struct Case {
        const char* executable;
        const char* file;
    };
    // Only the last extension of the file name is replaced: prog.bin.old becomes prog.bin.INI, and
    // the dot in the folder x.d is left alone.
    for (const Case c : {Case{"/opt/x/pintaval", "/opt/x/pintaval.INI"}, Case{"/opt/x/demo.exe", "/opt/x/demo.INI"},
                         Case{"/opt/x.d/kelmaris", "/opt/x.d/kelmaris.INI"},
                         Case{"/opt/x/prog.bin.old", "/opt/x/prog.bin.INI"}}) {
        TJoystickex j(nullptr, loop, service, c.executable);
        j.SetCalAutoSave(false);
        EXPECT_EQ(j.CalibrationFileName(), c.file);
    }
}

// An installed program: its folder (here bin/) is closed to the user, who
// runs it with a configuration folder of their own (cfg/).
class InstalledProgramCalibrationTest : public JoystickCalibrationTest {
protected:
    void SetUp() override
    {
        JoystickCalibrationTest::SetUp();
        // The ordinary user must be able to pass through the temporary directory to reach bin/ and
        // cfg/.
        chmod(dir.Path().c_str(), 0755);
        std::filesystem::create_directory(dir / "bin");
        std::filesystem::create_directory(dir / "cfg");
        // Open to everyone, since the ordinary user has to create a subfolder here.
        chmod((dir / "cfg").c_str(), 0777);
        exe = dir / "bin/pintaval";
        iniFile = dir / "bin/pintaval.INI";
    }
    // Mode 0555 still lets files in bin/ be found and read, but an ordinary user can create none
    // there.
    void CloseFolder() { chmod((dir / "bin").c_str(), 0555); }
    // Gives the owner write access again, without which an ordinary user could not empty the
    // folder when the temporary directory is cleaned up.
    void TearDown() override { chmod((dir / "bin").c_str(), 0755); }

    // Runs a program's life as an ordinary user: a component that takes the
    // given limits and saves them automatically at its end, then one that
    // loads the file. Returns the file's name, any failure and what loaded.
    std::string SaveAndLoadAsUser(const Calibration& limits)
    {
        // All results return as one string, so a failed save shows up as an extra "failed:" line
        // between the file's name and the values.
        return RunAsOrdinaryUser([&] {
            setenv("XDG_CONFIG_HOME", (dir / "cfg").c_str(), 1);
            std::ostringstream out;
            {
                auto j = Make();
                j->OnAutoSaveError = [&](platform::TObject*, const std::string& m) { out << "failed: " << m << "\n"; };
                j->SetMaxLeftUPX(limits.MaxLeftUPX);
                j->SetMaxLeftUPy(limits.MaxLeftUPy);
                j->SetMaxrightDownx(limits.MaxrightDownx);
                j->SetMaxrightDowny(limits.MaxrightDowny);
                // As the user's calibration the owner took: only that is
                // saved where a shared one can stand.
                j->AcceptCalibration();
                out << j->CalibrationFileName() << "\n";
            }
            // The first component has to be gone by now, as its destructor is what writes the file
            // read here.
            auto j = Make();
            j->SetCalAutoSave(false);
            j->LoadCalibration();
            out << Calibration::Of(*j);
            return out.str();
        });
    }
};

TEST_F(InstalledProgramCalibrationTest, PersistsInTheUsersConfigurationFolder)
{
    CloseFolder();
    // Z and the centre are not set by the helper, so these are a new component's own values, saved
    // and read back.
    const Calibration limits{-1000, -2000, 3000, 4000, 32767, 0, 0, 0};
    std::ostringstream expected;
    expected << (dir / "cfg/Vandermolt/pintaval.INI") << "\n" << limits;
    EXPECT_EQ(SaveAndLoadAsUser(limits), expected.str()) << "saved without failure and loaded back";
    EXPECT_TRUE(std::filesystem::exists(dir / "cfg/Vandermolt/pintaval.INI"));
    EXPECT_FALSE(std::filesystem::exists(dir / "bin/pintaval.INI"));
}

// A teacher's calibration beside the installed program serves every user
// until they calibrate their own; it is never written.
TEST_F(InstalledProgramCalibrationTest, AFileBesideTheExecutableIsEveryUsersDefault)
{
    const Calibration shipped{-100, -200, 300, 400, 500, 6, 7, 8};
    {
        auto j = Make();
        j->SetCalAutoSave(false);
        // Writes the shared file, which has to happen while bin/ is still open.
        Load(*j, shipped);
    }
    const std::string sharedText = ReadText(dir / "bin/pintaval.INI");
    CloseFolder();
    chmod((dir / "bin/pintaval.INI").c_str(), 0444);
    const std::string own = dir / "cfg/Vandermolt/pintaval.INI";
    const std::string loadedFirst = RunAsOrdinaryUser([&] {
        setenv("XDG_CONFIG_HOME", (dir / "cfg").c_str(), 1);
        auto j = Make();
        // An automatic save at this point could give the user a file of their own, and the next
        // step must start without one.
        j->SetCalAutoSave(false);
        j->LoadCalibration();
        std::ostringstream out;
        out << Calibration::Of(*j);
        return out.str();
    });
    std::ostringstream expected;
    expected << shipped;
    EXPECT_EQ(loadedFirst, expected.str()) << "the shared file, while the user has none";

    const Calibration mine{-1000, -2000, 3000, 4000, 32767, 0, 0, 0};
    std::ostringstream expectedMine;
    expectedMine << own << "\n" << mine;
    // Both files exist by the time of this load, and the user's own has to win over the shared
    // one.
    EXPECT_EQ(SaveAndLoadAsUser(mine), expectedMine.str()) << "saved as the user's own and loaded back";
    EXPECT_EQ(ReadText(dir / "bin/pintaval.INI"), sharedText) << "the shared file is never written";
}

TEST_F(JoystickCalibrationTest, WithoutAPathTheRunningProgramNamesTheFile)
{
    TJoystickex j(nullptr, loop, service);
    j.SetCalAutoSave(false);
    const std::filesystem::path file = j.CalibrationFileName();
    EXPECT_TRUE(file.is_absolute());
    // The name of the test executable; renaming that program means changing it here as well.
    EXPECT_EQ(file.filename(), "joystick_tests.INI");
}

} // namespace
