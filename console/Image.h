#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>

namespace console {

// A picture on a window: empty until the first drawing, which gives it a
// blank (white) bitmap of the control's size at that moment. The bitmap keeps
// that size, whatever happens to the control, and is shown at the control's
// top left corner. Draws with a pen of width 1 like a desktop canvas: a line
// runs from the pen's position up to, but not including, its end point;
// whatever falls outside the bitmap is clipped.
class TImage : public QWidget {
public:
    explicit TImage(QWidget* Parent);

    bool HasBitmap() const { return !bitmap_.isNull(); }
    // Creates the bitmap when there is none yet.
    const QImage& Bitmap();

    void SetPenColor(QColor Color) { penColor_ = Color; }
    void MoveTo(int X, int Y);
    void LineTo(int X, int Y);

protected:
    void paintEvent(QPaintEvent* Event) override;

private:
    QImage& Canvas();

    QImage bitmap_;
    QColor penColor_ = Qt::black;
    int penX_ = 0;
    int penY_ = 0;
};

} // namespace console
