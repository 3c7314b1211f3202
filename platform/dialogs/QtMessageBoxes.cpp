#include "platform/dialogs/QtMessageBoxes.h"

#include "platform/forms/QuitSignals.h"

#include <QGuiApplication>
#include <QMessageBox>

#include <iostream>

namespace platform {

QtMessageBoxes::QtMessageBoxes(QWidget* Parent) : parent_(Parent) {}

void QtMessageBoxes::ShowMessage(const std::string& Text)
{
    Show(false, Text);
}

void QtMessageBoxes::ShowError(const std::string& Message)
{
    Show(true, Message);
}

void QtMessageBoxes::Show(bool error, const std::string& text)
{
    // The program is quitting: a box would wait for a person who asked the
    // program to end. It closes at once, as if OK were pressed; an error
    // (a file that could not be written) still reaches the terminal.
    if (QuitSignals::Requested()) {
        if (error)
            std::cerr << text << std::endl;
        return;
    }
    QWidget* parent = parent_ && parent_->isVisible() ? parent_.data() : nullptr;
    // On the heap and watched: a handler running inside the box may destroy
    // the parent window, and the box with it.
    QPointer<QMessageBox> box = new QMessageBox(error ? QMessageBox::Critical : QMessageBox::NoIcon,
                                                QGuiApplication::applicationDisplayName(),
                                                QString::fromStdString(text), QMessageBox::Ok, parent);
    // The texts are the programs' own and error messages that may hold file
    // names: never read as markup.
    box->setTextFormat(Qt::PlainText);
    box->exec();
    delete box.data();
}

} // namespace platform
