#pragma once

#include <QObject>

class QWidget;

namespace console {

// The sides of its parent a control keeps its distance to.
enum TAnchor : unsigned { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };

// Keeps a control's distances to the anchored sides of its parent when the
// parent is resized, as the windows' designs expect: anchored to left and
// right it stretches, anchored to the right alone it moves. The distances are
// those at the moment of anchoring; the object lives as long as the control.
class TAnchoring : public QObject {
public:
    static void Anchor(QWidget& Control, unsigned Anchors);

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    TAnchoring(QWidget& Control, unsigned Anchors);
    void Follow();

    QWidget& control_;
    unsigned anchors_;
    int left_, top_, right_, bottom_, width_, height_;
};

} // namespace console
