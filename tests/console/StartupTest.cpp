#include "ConsoleFixture.h"

#include "platform/settings/Registry.h"

#include <QTest>

#include <filesystem>
#include <ostream>
#include <vector>

using platform::TRegistry;

namespace {

const char* const Key = "\\Software\\Vandermolt\\Kelmaris";

struct FloatSetting {
    const char* name;
    double value;
};
struct IntegerSetting {
    const char* name;
    std::int32_t value;
};

const std::vector<FloatSetting> FloatDefaults = {
    {"WheelsDiameter", 0.1}, {"WheelsDistance", 0.34}, {"WheelsMinRevolutions", 0.1},
    {"WheelsMaxRevolutions", 3.0}, {"MoveSpeedMin", 0.03}, {"MoveSpeedMax", 0.3},
    {"RotateSpeedMin", 0.03}, {"RotateSpeedMax", 0.3},
};
const std::vector<IntegerSetting> IntegerDefaults = {
    {"JoystickCalibrationMinX", -300}, {"JoystickCalibrationMinY", -300},
    {"JoystickCalibrationMaxX", 300}, {"JoystickCalibrationMaxY", 300},
};

class StartupTest : public ConsoleFixture,
                    public testing::WithParamInterface<char> {
protected:
    // The settings file as another program reads it.
    std::unique_ptr<TRegistry> OpenSettings()
    {
        auto r = std::make_unique<TRegistry>(RegistryFile());
        EXPECT_TRUE(r->OpenKey(Key, false));
        return r;
    }
};

} // namespace

TEST_P(StartupTest, AnEmptyConfigurationGetsEveryDefaultWithItsKind)
{
    separator = GetParam();
    bool positionShownAtTheMessage = false;
    boxes.WhileOpen = [&](const std::string&) { positionShownAtTheMessage = display && display->isVisible(); };
    Start();

    EXPECT_EQ(boxes.Messages(), std::vector<std::string>{"Joystick nenalezen!"});
    EXPECT_TRUE(boxes.Errors().empty());
    EXPECT_TRUE(positionShownAtTheMessage) << "the message comes after the position window is shown";
    EXPECT_TRUE(form->CheckBox7->isChecked()) << "the box stays ticked";

    const std::string s(1, separator);
    EXPECT_EQ(Text(form->Edit3), "0" + s + "03");
    EXPECT_EQ(Text(form->Edit4), "0" + s + "3");
    EXPECT_EQ(Text(form->Edit5), "0" + s + "03");
    EXPECT_EQ(Text(form->Edit6), "0" + s + "3");
    EXPECT_EQ(form->Model.MoveSpeedMin, 0.03);
    EXPECT_EQ(form->Model.RotateSpeedMax, 0.3);
    EXPECT_EQ(form->Drive->WheelDiameter, 0.1);
    EXPECT_EQ(form->Drive->Motor2->WheelDiameter, 0.1);
    EXPECT_EQ(form->Drive->WheelDistance, 0.34);
    for (const auto* motor : {form->Drive->Motor1.get(), form->Drive->Motor2.get()}) {
        EXPECT_EQ(motor->MinRevolutions, 0.1);
        EXPECT_EQ(motor->MaxRevolutions, 3.0);
    }
    EXPECT_EQ(form->Joystickex1->MaxLeftUPX(), -300);
    EXPECT_EQ(form->Joystickex1->MaxLeftUPy(), -300);
    EXPECT_EQ(form->Joystickex1->MaxrightDownx(), 300);
    EXPECT_EQ(form->Joystickex1->MaxrightDowny(), 300);

    // Already written at the start, each with its kind.
    auto settings = OpenSettings();
    for (const auto& f : FloatDefaults)
        EXPECT_EQ(settings->ReadFloat(f.name), f.value) << f.name;
    for (const auto& i : IntegerDefaults)
        EXPECT_EQ(settings->ReadInteger(i.name), i.value) << i.name;
    EXPECT_THROW(settings->ReadInteger("WheelsDiameter"), platform::ERegistryException);
    EXPECT_THROW(settings->ReadFloat("JoystickCalibrationMinX"), platform::ERegistryException);
}

INSTANTIATE_TEST_SUITE_P(BothSeparators, StartupTest, testing::Values(',', '.'));

TEST_F(ConsoleFixture, StoredValuesAreRestoredAndTheChangedOnesWrittenAtTheEnd)
{
    {
        TRegistry r(RegistryFile());
        ASSERT_TRUE(r.OpenKey(Key, true));
        r.WriteFloat("WheelsDiameter", 0.08);
        r.WriteFloat("WheelsMinRevolutions", 0.2);
        r.WriteFloat("WheelsMaxRevolutions", 2.5);
        r.WriteInteger("JoystickCalibrationMaxY", 40000);
        r.WriteFloat("RotateSpeedMax", 1.25);
    }
    Start();
    EXPECT_EQ(form->Drive->WheelDiameter, 0.08);
    EXPECT_EQ(form->Drive->Motor2->MinRevolutions, 0.2);
    EXPECT_EQ(form->Drive->Motor2->MaxRevolutions, 2.5);
    EXPECT_EQ(form->Joystickex1->MaxrightDowny(), 40000);
    EXPECT_EQ(Text(form->Edit6), "1,25");

    // The operator's changes: geometry, a slider limit; motor 2's range is
    // never saved (only motor 1's is).
    form->Edit2->setText("0,4");
    form->Edit3->setText("0,05");
    form->Drive->Motor2->MaxRevolutions = 9;
    Stop();

    TRegistry r(RegistryFile());
    ASSERT_TRUE(r.OpenKey(Key, false));
    EXPECT_EQ(r.ReadFloat("WheelsDistance"), 0.4);
    EXPECT_EQ(r.ReadFloat("MoveSpeedMin"), 0.05);
    EXPECT_EQ(r.ReadFloat("WheelsMaxRevolutions"), 2.5);
    EXPECT_EQ(r.ReadFloat("WheelsDiameter"), 0.08);
    EXPECT_EQ(r.ReadInteger("JoystickCalibrationMaxY"), 40000);
}

// One mistyped entry among good ones: it is reported and keeps its default,
// every other value is read, and the exit repairs the entry while keeping
// the user's values.
TEST_F(ConsoleFixture, AValueOfTheWrongKindKeepsItsDefaultAndTheValuesAfterItAreRead)
{
    {
        TRegistry r(RegistryFile());
        ASSERT_TRUE(r.OpenKey(Key, true));
        r.WriteInteger("WheelsDiameter", 1);  // a whole number where a fraction belongs
        r.WriteFloat("WheelsDistance", 0.28);
        r.WriteInteger("WheelsMinRevolutions", 7);  // a second one: only the first is shown
        r.WriteFloat("WheelsMaxRevolutions", 2.0);
        r.WriteInteger("JoystickCalibrationMaxX", 250);
        r.WriteFloat("MoveSpeedMin", 0.05);
        r.WriteFloat("RotateSpeedMax", 0.6);
    }
    Start();
    EXPECT_EQ(boxes.Errors(), std::vector<std::string>{"Invalid data type for 'WheelsDiameter'"});
    EXPECT_EQ(boxes.Messages(), std::vector<std::string>{"Joystick nenalezen!"}) << "FormShow ran as usual";
    // The bad ones: their defaults.
    EXPECT_EQ(form->Drive->WheelDiameter, 0.1);
    EXPECT_EQ(form->Drive->Motor2->WheelDiameter, 0.1);
    for (const auto* motor : {form->Drive->Motor1.get(), form->Drive->Motor2.get()})
        EXPECT_EQ(motor->MinRevolutions, 0.1);
    // Everything after them: the user's values, or the defaults where none.
    EXPECT_EQ(form->Drive->WheelDistance, 0.28);
    for (const auto* motor : {form->Drive->Motor1.get(), form->Drive->Motor2.get()})
        EXPECT_EQ(motor->MaxRevolutions, 2.0);
    EXPECT_EQ(form->Joystickex1->MaxrightDownx(), 250);
    EXPECT_EQ(form->Joystickex1->MaxLeftUPX(), -300);
    EXPECT_EQ(form->Model.MoveSpeedMin, 0.05);
    EXPECT_EQ(form->Model.MoveSpeedMax, 0.3);
    EXPECT_EQ(form->Model.RotateSpeedMax, 0.6);
    EXPECT_EQ(Text(form->Edit3), "0,05");
    EXPECT_EQ(Text(form->Edit6), "0,6");
    Stop();

    TRegistry r(RegistryFile());
    ASSERT_TRUE(r.OpenKey(Key, false));
    EXPECT_EQ(r.ReadFloat("WheelsDiameter"), 0.1) << "repaired with its proper kind";
    EXPECT_EQ(r.ReadFloat("WheelsMinRevolutions"), 0.1) << "repaired with its proper kind";
    EXPECT_EQ(r.ReadFloat("WheelsDistance"), 0.28);
    EXPECT_EQ(r.ReadFloat("WheelsMaxRevolutions"), 2.0);
    EXPECT_EQ(r.ReadInteger("JoystickCalibrationMaxX"), 250);
    EXPECT_EQ(r.ReadFloat("MoveSpeedMin"), 0.05);
    EXPECT_EQ(r.ReadFloat("RotateSpeedMax"), 0.6);

    // The next start reads everything again.
    boxes.Clear();
    Start();
    EXPECT_TRUE(boxes.Errors().empty());
    EXPECT_EQ(form->Drive->WheelDistance, 0.28);
}

TEST_F(ConsoleFixture, AKeyThatCannotBeCreatedShowsTheFirstWriteAndTheProgramGoesOn)
{
    // A regular file where the settings folder should be.
    WriteText(dir / "blocked", "");
    const std::string unwritable = dir / "blocked/Kelmaris.reg";
    auto services = Services();
    services.RegistryFileName = unwritable;
    form = std::make_unique<console::TMainForm>(services);
    display = std::make_unique<console::TPositionDisplay>(services);
    form->show();
    // The text users know first, then why.
    const std::string why = unwritable + " cannot be reached (Not a directory)";
    EXPECT_EQ(boxes.Errors(), std::vector<std::string>{"Failed to set data for 'WheelsDiameter'\n" + why});
    ASSERT_NE(form->Drive, nullptr);
    // None could be written, and every value still has its default.
    EXPECT_EQ(form->Drive->WheelDistance, 0.34);
    EXPECT_EQ(form->Drive->Motor2->MaxRevolutions, 3.0);
    EXPECT_EQ(form->Model.MoveSpeedMin, 0.03);
    EXPECT_EQ(form->Model.RotateSpeedMax, 0.3);

    boxes.Clear();
    Stop();
    EXPECT_EQ(boxes.Errors(), std::vector<std::string>{"Failed to set data for 'WheelsDistance'\n" + why})
        << "the first value FormDestroy writes";
}

TEST_F(ConsoleFixture, FormDestroyFreesTheDriveAndTheJoystickSavesItsCalibrationBesideTheExecutable)
{
    Start();
    FakeSerialDevice& d = device;
    EXPECT_EQ(d.OpenCount(), 1);
    form->Joystickex1->SetMaxLeftUPX(-123);
    Stop();
    EXPECT_EQ(d.CloseCount(), 1) << "the port is closed";
    const std::string ini = ReadText(CalibrationFile());
    EXPECT_NE(ini.find("MaxLeftUPX=-123"), std::string::npos) << ini;
    TRegistry r(RegistryFile());
    ASSERT_TRUE(r.OpenKey(Key, false));
    EXPECT_EQ(r.ReadInteger("JoystickCalibrationMinX"), -123);
}

// The demo shows it in the application's error box; so does the console,
// or the next start would quietly fall back to the default calibration.
TEST_F(ConsoleFixture, ACalibrationFileThatCannotBeWrittenIsShownInTheErrorBox)
{
    std::filesystem::create_directory(CalibrationFile());  // a folder where the file belongs
    Start();
    boxes.Clear();
    Stop();
    // With why: standard error is unseen from a desktop menu.
    EXPECT_EQ(boxes.Errors(), std::vector<std::string>{"Unable to write to " + CalibrationFile() + "\n" +
                                                       CalibrationFile() + " was not written: it is not a regular file"});
    TRegistry r(RegistryFile());
    ASSERT_TRUE(r.OpenKey(Key, false));
    EXPECT_EQ(r.ReadFloat("WheelsDiameter"), 0.1) << "the settings were written before";
}

// Esc is the natural key to close the last error box, which comes once the
// chassis is gone: it holds nothing then, and ends nothing.
TEST_F(ConsoleFixture, EscapeOnTheBoxShownAfterTheChassisIsGoneIsHarmless)
{
    std::filesystem::create_directory(CalibrationFile());  // the last box: its file not written
    Start();
    // Released, so that Esc would hold it and return the sliders to rest.
    ASSERT_EQ(form->Button3->text(), QString::fromUtf8("Zastavit"));
    form->TrackBar1->setValue(20000);
    QWidget* control = form->Button4;
    int escapes = 0;
    boxes.WhileOpen = [&](const std::string&) {
        QTest::keyClick(control, Qt::Key_Escape);
        ++escapes;
    };
    Stop();
    boxes.WhileOpen = nullptr;
    EXPECT_EQ(escapes, 1);
}

TEST_F(ConsoleFixture, TheJoystickCentreComesFromTheFileAndItsLimitsFromTheSettings)
{
    WriteText(CalibrationFile(),
              "[Range]\nMaxLeftUPX=100\n[range]\nMaxLeftUPy=200\nMaxrightDownx=60000\nMaxrightDowny=61000\n"
              "MaxZ=65535\nMinZ=0\n[Center]\nCenterX=30000\nCenterY=31000\n");
    {
        // Four different limits, so that one put in another's place shows.
        platform::TRegistry r(RegistryFile());
        ASSERT_TRUE(r.OpenKey(console::TMainForm::SettingsKey, true));
        r.WriteInteger("JoystickCalibrationMinX", -310);
        r.WriteInteger("JoystickCalibrationMinY", -320);
        r.WriteInteger("JoystickCalibrationMaxX", 330);
        r.WriteInteger("JoystickCalibrationMaxY", 340);
    }
    Start();
    EXPECT_EQ(form->Joystickex1->CenterX(), 30000);
    EXPECT_EQ(form->Joystickex1->CenterY(), 31000);
    EXPECT_EQ(form->Joystickex1->MaxLeftUPX(), -310);
    EXPECT_EQ(form->Joystickex1->MaxLeftUPy(), -320);
    EXPECT_EQ(form->Joystickex1->MaxrightDownx(), 330);
    EXPECT_EQ(form->Joystickex1->MaxrightDowny(), 340);
}

namespace {

struct HandEdit {
    const char* name;
    std::string file;  // empty: no settings file at all
    std::vector<std::string> errors;
};

void PrintTo(const HandEdit& Edit, std::ostream* Out)
{
    *Out << Edit.name;
}

std::string SettingsWith(const std::string& Line)
{
    return "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Vandermolt\\Kelmaris]\r\n"
           "\"WheelsDiameter\"=hex:7b,14,ae,47,e1,7a,b4,3f\r\n" + Line;
}

// The start of a program file, nulls included, where the settings should be.
const char BinaryGarbage[] = "\x7f" "ELF\x02\x01\x01\0\0\0[\xff\xfe]\n";

class HandEditedSettingsTest : public ConsoleFixture,
                               public testing::WithParamInterface<HandEdit> {};

} // namespace

// Whatever a person did to the file, the console starts, says what it could
// not read, runs, and leaves a file that the next start reads whole.
TEST_P(HandEditedSettingsTest, TheConsoleRunsAndLeavesAFileTheNextStartReadsWhole)
{
    const HandEdit& edit = GetParam();
    if (!edit.file.empty())
        WriteText(RegistryFile(), edit.file);
    Start();
    EXPECT_EQ(boxes.Errors(), edit.errors);
    ASSERT_NE(form->Drive, nullptr);
    form->TrackBar1->setValue(50);
    loop.Advance(200);
    EXPECT_EQ(Text(form->Label1), "Otevřen") << "the console drives as usual";
    Stop();

    TRegistry r(RegistryFile());
    ASSERT_TRUE(r.OpenKey(Key, false));
    for (const auto& f : FloatDefaults)
        EXPECT_NO_THROW(r.ReadFloat(f.name)) << f.name;
    for (const auto& i : IntegerDefaults)
        EXPECT_NO_THROW(r.ReadInteger(i.name)) << i.name;
    boxes.Clear();
    Start();
    EXPECT_TRUE(boxes.Errors().empty()) << "the next start reads every value";
}

INSTANTIATE_TEST_SUITE_P(
    Console, HandEditedSettingsTest,
    testing::Values(
        HandEdit{"Missing", "", {}},
        HandEdit{"WrongKind", SettingsWith("\"WheelsDistance\"=dword:00000001\r\n"),
                 {"Invalid data type for 'WheelsDistance'"}},
        HandEdit{"WrongSize", SettingsWith("\"WheelsDistance\"=hex:d7,a3,70,3d,0a,d7,d3,3f,00\r\n"),
                 {"Failed to get data for 'WheelsDistance'"}},
        HandEdit{"TruncatedLine", SettingsWith("\"WheelsDistance\"=hex:d7,a3,70"),
                 {"Invalid data type for 'WheelsDistance'"}},
        HandEdit{"TruncatedName", SettingsWith("\"WheelsDist"), {}},
        HandEdit{"BinaryGarbage", std::string(BinaryGarbage, sizeof BinaryGarbage - 1), {}}),
    [](const testing::TestParamInfo<HandEdit>& Info) { return std::string(Info.param.name); });
