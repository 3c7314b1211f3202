// The console in its two languages: Czech as designed whatever the locale,
// English with the catalogue the build makes; every caption fits its control
// in both, and the catalogue has a finished entry for every text the windows'
// code marks for translation.

#include "ConsoleFixture.h"

#include "console/ConsoleLanguage.h"

#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QXmlStreamReader>

#include <map>
#include <optional>
#include <vector>

namespace {

// One parameter of the suite: the code selects the catalogue, and the rest is what the windows
// must then show.
struct Language {
    // SetUp hands this to TConsoleLanguage, and the suite uses it as the suffix of the test names,
    // so it must be unique in the table and keep to letters, digits and underscores.
    const char* code;
    // Captions as the window shows them in this language.
    std::map<std::string, std::string> captions;
    std::string positionTitle;
    // Compared with the first message box of the start.
    std::string noJoystick;
};

// Captions are keyed by the widgets' object names and compared as UTF-8. Label1 shows the port's
// state, and "closed" is right for it because SetUp leaves no COM port to open.
const Language kLanguages[] = {
    {"cs",
     {{"GroupBox4", "Podvozek"},
      {"CheckBox1", "Volnoběh"},
      {"Button3", "Zastavit"},
      {"Label13", "200 kroků na otáčku"},
      {"GroupBox1", "Nastavení sériového portu"},
      {"Label1", "Zavřen"}},
     "Poloha robotu",
     "Joystick nenalezen!"},
    {"en",
     {{"GroupBox4", "Chassis"},
      {"CheckBox1", "Freewheel"},
      {"Button3", "Stop"},
      {"Label13", "200 steps per turn"},
      {"GroupBox1", "Serial port settings"},
      {"Label1", "Closed"}},
     "Robot position",
     "Joystick not found!"},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// Language; a failing test then names its parameter "cs" or "en".
void PrintTo(const Language& l, std::ostream* os)
{
    *os << l.code;
}

// Tries the widget types that carry a caption; check boxes and push buttons both come in through
// QAbstractButton. Another kind of widget gives an empty string, so a table entry naming the wrong
// kind of widget fails on its caption.
QString CaptionOf(const QWidget* w)
{
    if (auto* g = qobject_cast<const QGroupBox*>(w))
        return g->title();
    if (auto* l = qobject_cast<const QLabel*>(w))
        return l->text();
    if (auto* b = qobject_cast<const QAbstractButton*>(w))
        return b->text();
    return {};
}

class ConsoleLanguageTest : public ConsoleFixture, public testing::WithParamInterface<Language> {
protected:
    // Start comes after the locale, the list of ports and the language are set, because the
    // windows must come up under all three.
    void SetUp() override
    {
        // A user whose locale is Czech's neighbour, not Czech: the default
        // must not follow it.
        savedLocale = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
        existingComs.clear();  // COM1 cannot be opened: "closed" shows
        language.emplace(QString::fromLatin1(GetParam().code), QStringList{QStringLiteral(KELMARIS_QM_DIR)});
        // A fatal failure here skips the test body, so a missing catalogue is reported as such and
        // not as a row of wrong captions. Czech must report itself loaded too.
        ASSERT_TRUE(language->Loaded());
        Start();
        loop.Advance(100);  // the readouts and the port's state filled in
    }
    void TearDown() override
    {
        // The windows go first, while the language they were shown in still exists; the
        // process-wide locale is put back last for the tests that follow.
        Stop();
        language.reset();
        QLocale::setDefault(savedLocale);
    }

    QLocale savedLocale;
    // Optional, because it can be built only once the test's parameter is known, and so that
    // TearDown chooses the moment it ends.
    std::optional<console::TConsoleLanguage> language;
};

TEST_P(ConsoleLanguageTest, CaptionsAndMessagesAreInTheChosenLanguage)
{
    const Language& l = GetParam();
    for (const auto& [name, caption] : l.captions) {
        const auto* w = form->findChild<QWidget*>(QString::fromStdString(name));
        // The fatal check leaves the test before a null widget reaches CaptionOf.
        ASSERT_NE(w, nullptr) << name;
        EXPECT_EQ(CaptionOf(w).toStdString(), caption) << name;
    }
    EXPECT_EQ(form->windowTitle().toStdString(), "Kelmaris");
    EXPECT_EQ(display->windowTitle().toStdString(), l.positionTitle);
    // No joystick here: switching it on at the first show says so.
    ASSERT_FALSE(boxes.Messages().empty());
    EXPECT_EQ(boxes.Messages().front(), l.noJoystick);
}

TEST_P(ConsoleLanguageTest, EveryCaptionFitsItsControlAndCoversNoOther)
{
    // A widget's geometry is relative to its parent, so controls are compared within one parent at
    // a time: the form itself, then its group boxes.
    for (QWidget* parent : std::vector<QWidget*>{form.get(), form->GroupBox1, form->GroupBox2, form->GroupBox3,
                                                 form->GroupBox4, form->GroupBox5}) {
        const auto children = parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        for (QWidget* a : children) {
            const std::string name = a->objectName().toStdString();
            const std::string caption = CaptionOf(a).toStdString();
            // Both rectangles are in the parent's coordinates, rect() starting at 0, 0. A control
            // that sticks out even one pixel fails.
            EXPECT_TRUE(parent->rect().contains(a->geometry())) << name << " '" << caption << "'";
            if (qobject_cast<QLabel*>(a) || qobject_cast<QCheckBox*>(a)) {
                EXPECT_GE(a->width(), a->sizeHint().width()) << name << " '" << caption << "' is clipped";
            }
            // A button is measured by its text with 8 pixels to spare: a caption 60 pixels wide
            // needs a button of at least 68.
            if (auto* button = qobject_cast<QPushButton*>(a)) {
                EXPECT_LE(button->fontMetrics().horizontalAdvance(button->text()) + 8, button->width())
                    << name << " '" << caption << "'";
            }
            for (QWidget* b : children) {
                // Comparing the addresses takes each pair once and leaves out a control paired
                // with itself. Widgets without an object name are passed over.
                if (a >= b || a->objectName().isEmpty() || b->objectName().isEmpty())
                    continue;
                // The design lays "Bd" under the rate list.
                const bool designed = (a == form->Label10 || b == form->Label10) &&
                                      (a == form->ComboBox2 || b == form->ComboBox2);
                // An overlap counts when it is more than one pixel both ways, so borders may share
                // a line: a control at x 0, 100 wide, and one at x 99 share one column and pass.
                const QRect both = a->geometry().intersected(b->geometry());
                if (both.width() > 1 && both.height() > 1 && !designed)
                    ADD_FAILURE() << name << " '" << caption << "' covers " << b->objectName().toStdString() << " '"
                                  << CaptionOf(b).toStdString() << "'";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, ConsoleLanguageTest, testing::ValuesIn(kLanguages),
                         [](const testing::TestParamInfo<Language>& info) { return std::string(info.param.code); });

// The sources of a catalogue with their translations; nothing when a
// translation is unfinished, empty or obsolete.
std::map<std::pair<QString, QString>, std::optional<QString>> ReadCatalogue(const QString& path)
{
    // Keyed by context and source together, since two windows may mark the same text and translate
    // it differently. A repeated key keeps its last translation.
    std::map<std::pair<QString, QString>, std::optional<QString>> entries;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    QXmlStreamReader xml(&file);
    // Both outlive a turn of the loop: a context's name stands once before its messages, and a
    // source stands before its translation.
    QString context, source;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("name")) {
            context = xml.readElementText();
        } else if (xml.name() == QLatin1String("source")) {
            source = xml.readElementText();
        } else if (xml.name() == QLatin1String("translation")) {
            // The attributes are read first, because readElementText moves the reader on to the
            // closing tag, where they are gone.
            const QString type = xml.attributes().value(QLatin1String("type")).toString();
            const QString text = xml.readElementText();
            const bool finished = type.isEmpty() && !text.isEmpty();
            // An unfinished entry is stored as an empty optional rather than left out, so the test
            // can tell it from a missing one.
            entries[{context, source}] = finished ? std::optional<QString>(text) : std::nullopt;
        }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return entries;
}

TEST(ConsoleCatalogue, HasAFinishedEntryForEveryTextTheCodeMarks)
{
    // What the code marks today, gathered afresh as a translator would.
    TempDir dir;
    // A new file in a temporary directory, because lupdate merges into a catalogue that already
    // exists and would carry old entries along.
    const QString fresh = QString::fromStdString(dir / "fresh.ts");
    QProcess lupdate;
    lupdate.start(QStringLiteral(LUPDATE_PROGRAM),
                  {QStringLiteral("-silent"), QStringLiteral("-source-language"), QStringLiteral("cs"),
                   QStringLiteral(CONSOLE_SOURCES "/UMainForm.cpp"),
                   QStringLiteral(CONSOLE_SOURCES "/UMainFormLayout.cpp"),
                   QStringLiteral(CONSOLE_SOURCES "/UPositionDisplayForm.cpp"), QStringLiteral("-ts"), fresh});
    // Allows a minute; a program that could not be started fails here as well.
    ASSERT_TRUE(lupdate.waitForFinished(60000));
    ASSERT_EQ(lupdate.exitCode(), 0) << lupdate.readAllStandardError().toStdString();

    // Nothing is translated in the fresh file, so its keys alone are used below.
    const auto marked = ReadCatalogue(fresh);
    const auto catalogue = ReadCatalogue(QStringLiteral(KELMARIS_TS));
    // Without this floor, an extraction that found nothing would let the first loop pass without
    // checking a single text.
    EXPECT_GT(marked.size(), 40u) << "the windows' captions and messages are marked";
    for (const auto& [key, unused] : marked) {
        const auto entry = catalogue.find(key);
        if (entry == catalogue.end())
            ADD_FAILURE() << "no entry for '" << key.second.toStdString() << "' (" << key.first.toStdString() << ")";
        else if (!entry->second)
            ADD_FAILURE() << "unfinished entry for '" << key.second.toStdString() << "'";
    }
    // The other direction: a text removed or reworded in the code leaves an entry behind, which
    // fails too.
    for (const auto& [key, translation] : catalogue) {
        if (!marked.count(key))
            ADD_FAILURE() << "entry for '" << key.second.toStdString() << "', which the code no longer marks";
    }
}

} // namespace
