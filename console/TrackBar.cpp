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

void TTrackBar::LetGo()
{
    if (!tracking_ && !isSliderDown())
        return;
    tracking_ = false;
    // The slider's own release: it forgets the pressed part (so the held
    // mouse's moves are ignored from now on) and stops a held page step's
    // repetition. Its position follows its value while tracking, so the
    // drag's end moves nothing.
    const QPointF at(width() / 2.0, height() / 2.0);
    QMouseEvent release(QEvent::MouseButtonRelease, at, mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QSlider::mouseReleaseEvent(&release);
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
