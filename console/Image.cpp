#include "console/Image.h"

#include <QPaintEvent>
#include <QPainter>
#include <QRect>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace console {

namespace {

// i * n / d to the nearest integer, halves away from zero (d > 0, |n| <= d,
// 0 <= i <= d). The product of two 33-bit differences needs 128 bits.
std::int64_t Interpolate(std::int64_t i, std::int64_t n, std::int64_t d)
{
    const __int128 p = static_cast<__int128>(i) * (n < 0 ? -n : n);
    const __int128 q = (2 * p + d) / (2 * static_cast<__int128>(d));
    return static_cast<std::int64_t>(n < 0 ? -q : q);
}

} // namespace

TImage::TImage(QWidget* Parent) : QWidget(Parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

const QImage& TImage::Bitmap()
{
    return Canvas();
}

QImage& TImage::Canvas()
{
    if (bitmap_.isNull()) {
        bitmap_ = QImage(std::max(width(), 1), std::max(height(), 1), QImage::Format_RGB32);
        bitmap_.fill(Qt::white);
        // Until now the window's background showed here: the new white
        // bitmap is shown whole, not only where the first lines change it.
        update();
    }
    return bitmap_;
}

void TImage::MoveTo(int X, int Y)
{
    penX_ = X;
    penY_ = Y;
}

void TImage::LineTo(int X, int Y)
{
    QImage& canvas = Canvas();
    const std::int64_t w = canvas.width();
    const std::int64_t h = canvas.height();
    const std::int64_t x0 = penX_;
    const std::int64_t y0 = penY_;
    const std::int64_t dx = std::int64_t{X} - x0;
    const std::int64_t dy = std::int64_t{Y} - y0;
    const QRgb colour = penColor_.rgb();
    // The pixels of the line are computed along its longer axis, one per
    // step, from the start up to the end point excluded; only the steps that
    // fall inside the bitmap along that axis are visited, so a line from far
    // outside costs no more than one across the bitmap.
    const bool alongX = std::llabs(dx) >= std::llabs(dy);
    const std::int64_t steps = alongX ? std::llabs(dx) : std::llabs(dy);
    const std::int64_t major0 = alongX ? x0 : y0;
    const std::int64_t majorSize = alongX ? w : h;
    const std::int64_t direction = (alongX ? dx : dy) < 0 ? -1 : 1;
    // Steps i with 0 <= major0 + direction * i < majorSize.
    std::int64_t first = 0;
    std::int64_t last = steps - 1;
    if (direction > 0) {
        first = std::max(first, -major0);
        last = std::min(last, majorSize - 1 - major0);
    } else {
        first = std::max(first, major0 - (majorSize - 1));
        last = std::min(last, major0);
    }
    // Only the pixels that change are repainted: a robot standing still
    // redraws the same heading mark ten times a second, which must cost the
    // desktop nothing.
    QRect changed;
    for (std::int64_t i = first; i <= last; ++i) {
        const std::int64_t major = major0 + direction * i;
        const std::int64_t minor =
            alongX ? y0 + Interpolate(i, dy, steps) : x0 + Interpolate(i, dx, steps);
        const std::int64_t px = alongX ? major : minor;
        const std::int64_t py = alongX ? minor : major;
        if (px < 0 || px >= w || py < 0 || py >= h)
            continue;
        const int x = static_cast<int>(px);
        const int y = static_cast<int>(py);
        if (canvas.pixel(x, y) == colour)
            continue;
        canvas.setPixel(x, y, colour);
        changed |= QRect(x, y, 1, 1);
    }
    penX_ = X;
    penY_ = Y;
    if (!changed.isEmpty())
        update(changed);
}

void TImage::paintEvent(QPaintEvent* Event)
{
    if (bitmap_.isNull())
        return;
    QPainter painter(this);
    const QRect area = Event->rect() & bitmap_.rect();
    painter.drawImage(area.topLeft(), bitmap_, area);
}

} // namespace console
