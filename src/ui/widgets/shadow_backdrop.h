#pragma once

#include <QList>
#include <QMargins>
#include <QPointer>
#include <QWidget>

#include "ui/tokens.h"

namespace zelvora::ui {

// The rounded background and drop shadow of a card, kept under the card
// with its visibility and its geometry grown by the shadow's reach. The
// shadow is painted from a cached blurred mask, not by a graphics effect: a
// page fading in or out renders its children through its own effect, and a
// nested effect there drew with a second painter on the same picture.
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
    QList<BoxShadow> shadows_;
    QMargins reach_;
    double radius_ = -1;
    bool active_ = true;
};

}  // namespace zelvora::ui
