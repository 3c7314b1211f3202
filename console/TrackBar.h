#pragma once

#include <QSlider>

#include <functional>

namespace console {

// A horizontal slider whose change handler runs as the console's panels rely
// on: whenever its position changes, whether the operator or the program
// moves it, and also when an operator's movement (mouse or keys) ends on
// the position it started from; never when the program sets the position it
// already has.
class TTrackBar : public QSlider {
public:
    explicit TTrackBar(QWidget* Parent);

    std::function<void(TTrackBar* Sender)> OnChange;

    // Ends a drag or a held click on the groove as if the button had come
    // up, without moving the slider and without running the change handler:
    // the mouse still held afterwards moves nothing until it is pressed
    // again.
    void LetGo();

protected:
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;

private:
    void Changed();

    bool tracking_ = false;
    int startValue_ = 0;
};

} // namespace console
