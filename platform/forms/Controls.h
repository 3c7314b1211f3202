#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace platform {

// The windows' controls as their designs place them: named (tests and the
// layout find them by name), at a fixed place and size within their parent.

template <typename Control>
Control* Named(Control* Widget, const char* Name)
{
    Widget->setObjectName(QString::fromLatin1(Name));
    return Widget;
}

template <typename Control>
Control* Place(QWidget* Parent, const char* Name, int Left, int Top, int Width, int Height)
{
    auto* control = Named(new Control(Parent), Name);
    control->setGeometry(Left, Top, Width, Height);
    return control;
}

// A control that takes its caption (or content) when it is made: a group
// box, an edit field.
template <typename Control>
Control* Make(QWidget* Parent, const char* Name, int Left, int Top, int Width, int Height, const QString& Caption)
{
    auto* control = Named(new Control(Caption, Parent), Name);
    control->setGeometry(Left, Top, Width, Height);
    return control;
}

// A label sizes itself to its text, as the designs' labels do.
QLabel* MakeLabel(QWidget* Parent, const char* Name, int Left, int Top, const QString& Caption);

// Width 0: as wide as the caption needs.
QCheckBox* MakeCheckBox(QWidget* Parent, const char* Name, int Left, int Top, int Width, int Height,
                        const QString& Caption);

// A button that Enter does not press: the windows have no default button.
QPushButton* MakeButton(QWidget* Parent, const char* Name, int Left, int Top, int Width, int Height,
                        const QString& Caption);

// A drop-down list that takes no typing: only its items can be chosen.
QComboBox* MakeList(QWidget* Parent, const char* Name, int Left, int Top, int Width, int Height,
                    const QStringList& Items, int Selected);

} // namespace platform
