#include "console/TrackBar.h"

#include "platform/Object.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace console {

TTrackBar::TTrackBar(QWidget* Parent) : QSlider(Qt::Horizontal, Parent)
{
    // valueChanged comes only for a real change, by the program or the
    // operator; the operator's movements that end where they began are
    // caught in the input handlers below.
    QObject::connect(this, &QSlider::valueChanged, [this](int) { Changed(); });
}

void TTrackBar::Changed()
{
    platform::Raise(OnChange, this);
}

void TTrackBar::mousePressEvent(QMouseEvent* Event)
{
    tracking_ = true;
    startValue_ = value();
    QSlider::mousePressEvent(Event);
}

void TTrackBar::mouseReleaseEvent(QMouseEvent* Event)
{
    QSlider::mouseReleaseEvent(Event);
    if (tracking_ && Event->buttons() == Qt::NoButton) {
        tracking_ = false;
        if (value() == startValue_)
            Changed();
    }
}

void TTrackBar::keyPressEvent(QKeyEvent* Event)
{
    const int before = value();
    QSlider::keyPressEvent(Event);
    // The slider accepts only the keys that move it (arrows, pages, ends).
    if (Event->isAccepted() && value() == before)
        Changed();
}

} // namespace console
