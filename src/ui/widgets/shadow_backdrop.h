#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

#include "ui/tokens.h"

namespace zelvora::ui {

// The rounded background and drop shadow of a card, kept under the card
// with its geometry and visibility. The shadow effect renders and blurs the
// widget it is set on on every paint: set on this bare backdrop it blurs one
// rounded rectangle, while the card's contents paint straight to the window.
// Decorative: a screen reader never meets it.
class ShadowBackdrop : public QWidget {
    Q_OBJECT
public:
    ShadowBackdrop(QWidget* card, const QList<BoxShadow>& shadows);
    // The corner radius; when unset, AppRadius.r16.
    void setRadius(double radius);
    // Stops following the card (and hides) or follows it again.
    void setActive(bool active);

protected:
    void paintEvent(QPaintEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow();
    QPointer<QWidget> card_;
    double radius_ = -1;
    bool active_ = true;
};

}  // namespace zelvora::ui
