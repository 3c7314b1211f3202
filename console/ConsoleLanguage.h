#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class QTranslator;

namespace console {

// The languages of the console's windows: "cs", the captions as designed
// and the messages as they are, and "en", both in English.
bool IsConsoleLanguage(const QString& Code);

// Where a catalogue is looked for: beside the program (a build tree), then
// the installed ../share/kelmaris/translations.
QStringList TranslationFolders();

// While it lives, the console's captions and messages come in the language
// Code. Czech needs no catalogue; for any other language a missing one
// leaves the console as designed, which Loaded() tells.
class TConsoleLanguage {
public:
    explicit TConsoleLanguage(const QString& Code, const QStringList& Folders = TranslationFolders());
    ~TConsoleLanguage();
    TConsoleLanguage(const TConsoleLanguage&) = delete;
    TConsoleLanguage& operator=(const TConsoleLanguage&) = delete;

    bool Loaded() const { return loaded_; }

private:
    std::unique_ptr<QTranslator> translator_;
    bool loaded_ = false;
};

} // namespace console
