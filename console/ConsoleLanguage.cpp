/*
 * Installs the first catalogue that loads for a language code and removes it again when the object
 * goes.
 */
#include "console/ConsoleLanguage.h"

#include <QCoreApplication>
#include <QTranslator>

namespace console {

bool IsConsoleLanguage(const QString& Code)
{
    return Code == QLatin1String("cs") || Code == QLatin1String("en");
}

QStringList TranslationFolders()
{
    // The application object must exist by now, or the path is empty.
    const QString program = QCoreApplication::applicationDirPath();
    return {program, program + QStringLiteral("/../share/kelmaris/translations")};
}

TConsoleLanguage::TConsoleLanguage(const QString& Code, const QStringList& Folders)
{
    // The design's language is the source text: nothing to load, and the
    // user's locale is never asked.
    if (Code == QLatin1String("cs")) {
        loaded_ = true;
        return;
    }
    translator_ = std::make_unique<QTranslator>();
    for (const QString& folder : Folders) {
        if (translator_->load(QStringLiteral("kelmaris_") + Code, folder)) {
            // The application does not take ownership, so translator_ has to stay alive while
            // installed.
            loaded_ = QCoreApplication::installTranslator(translator_.get());
            return;
        }
    }
}

TConsoleLanguage::~TConsoleLanguage()
{
    // Null for "cs"; removing one that was never installed does nothing.
    if (translator_)
        QCoreApplication::removeTranslator(translator_.get());
}

} // namespace console
