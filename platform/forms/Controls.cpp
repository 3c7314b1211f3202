/*
 * Builds the windows' controls on the header's Named, Place and Make templates and adds what those
 * leave out, such as a size taken from the caption. A control made with a Parent is deleted by it.
 */
#include "platform/forms/Controls.h"

namespace platform {

QLabel* MakeLabel(QWidget* Parent, const char* Name, int Left, int Top, const QString& Caption)
{
    auto* label = Named(new QLabel(Caption, Parent), Name);
    label->adjustSize();
    label->move(Left, Top);
    return label;
}

QCheckBox* MakeCheckBox(QWidget* Parent, const char* Name, int Left, int Top, int Width, int Height,
                        const QString& Caption)
{
    auto* box = Named(new QCheckBox(Caption, Parent), Name);
    box->setGeometry(Left, Top, Width > 0 ? Width : box->sizeHint().width(), Height);
    return box;
}

QPushButton* MakeButton(QWidget* Parent, const char* Name, int Left, int Top, int Width, int Height,
                        const QString& Caption)
{
    auto* button = Make<QPushButton>(Parent, Name, Left, Top, Width, Height, Caption);
    // In a dialog a push button is auto-default unless told otherwise, and Enter could press it.
    button->setAutoDefault(false);
    return button;
}

QComboBox* MakeList(QWidget* Parent, const char* Name, int Left, int Top, int Width, int Height,
                    const QStringList& Items, int Selected)
{
    auto* list = Place<QComboBox>(Parent, Name, Left, Top, Width, Height);
    list->setEditable(false);
    list->addItems(Items);
    // Set after the items, since an index needs its item to exist; -1 selects none.
    list->setCurrentIndex(Selected);
    return list;
}

} // namespace platform
