#include "platform/forms/Controls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace platform {

QLabel* MakeLabel(QWidget* Parent, const char* Name, int Left, int Top, const QString& Caption)
{
    auto* label = Named(new QLabel(Caption, Parent), Name);
    label->adjustSize();
    label->move(Left, Top);
    return label;
}

QGroupBox* MakeGroupBox(QWidget* Parent, const char* Name, int Left, int Top, int Width, int Height,
                        const QString& Caption)
{
    auto* box = Named(new QGroupBox(Caption, Parent), Name);
    box->setGeometry(Left, Top, Width, Height);
    return box;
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
    auto* button = Named(new QPushButton(Caption, Parent), Name);
    button->setGeometry(Left, Top, Width, Height);
    button->setAutoDefault(false);
    return button;
}

QLineEdit* MakeEdit(QWidget* Parent, const char* Name, int Left, int Top, int Width, int Height,
                    const QString& Content)
{
    auto* edit = Named(new QLineEdit(Content, Parent), Name);
    edit->setGeometry(Left, Top, Width, Height);
    return edit;
}

QComboBox* MakeList(QWidget* Parent, const char* Name, int Left, int Top, int Width, int Height,
                    const QStringList& Items, int Selected)
{
    auto* list = Named(new QComboBox(Parent), Name);
    list->setEditable(false);
    list->addItems(Items);
    list->setCurrentIndex(Selected);
    list->setGeometry(Left, Top, Width, Height);
    return list;
}

} // namespace platform
