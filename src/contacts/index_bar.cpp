/*
 * Draws a vertical strip of index letters and a popup for the chosen one, and turns pointer drags
 * and arrow keys into key names. Press, move and release share their state: a press records its
 * position, moves past the threshold emit keyDragged, and the release emits dragEnded. The strip
 * does not change its own highlight. Whoever receives keyDragged must call setCurrentKey, which
 * also gives the arrow keys their next starting point.
 */
#include "contacts/index_bar.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

#include "contacts/contact_entries.h"
#include "ui/tokens.h"

namespace zelvora::contacts {
namespace {

QString labelOfKey(const QString& key) {
    return key == QLatin1String("#") ? QStringLiteral("★") : key;
}

}  // namespace

IndexBar::IndexBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("indexBar"));
    setAccessibleName(QStringLiteral("字母索引"));
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
}

QSize IndexBar::sizeHint() const {
    return QSize(int(std::lround(scaledWidth(20))), 27 * 16);
}

void IndexBar::setCurrentKey(const QString& key) {
    if (key == current_) return;
    current_ = key;
    setAccessibleDescription(key.isEmpty() ? QString() : labelOfKey(key));
    update();
}

void IndexBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QStringList labels = indexBarLabels();
    // Slots are fractional, so the labels fill the height without a remainder at the bottom: 432
    // pixels over 27 labels give 16 each.
    const double slot = double(height()) / labels.size();
    const QString current = current_.isEmpty() ? QString() : labelOfKey(current_);
    const QFont normal = TextStyle{10, 500}.font();
    QFont big = TextStyle{13, 700}.font();
    for (int i = 0; i < labels.size(); ++i) {
        const bool on = labels.at(i) == current;
        p.setFont(on ? big : normal);
        p.setPen(on ? AppPalette::primaryBlue() : QColor(0x6B, 0x72, 0x80));
        p.drawText(QRectF(0, i * slot, width(), slot), Qt::AlignCenter, labels.at(i));
    }
    if (hasFocus()) {
        p.setPen(QPen(AppPalette::primaryBlue(), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 4);
    }
}

void IndexBar::mousePressEvent(QMouseEvent* e) {
    pressed_ = e->button() == Qt::LeftButton;
    dragging_ = false;
    pressY_ = e->position().y();
}

void IndexBar::mouseMoveEvent(QMouseEvent* e) {
    if (!pressed_) return;
    // The threshold counts until a drag has begun: after a press at 100, a move to 102 is ignored
    // and 103 starts the drag, and then going back to 101 still names a letter.
    if (!dragging_ && std::abs(e->position().y() - pressY_) < kDragThreshold) return;
    dragging_ = true;
    const QString key = indexBarKeyAt(e->position().y(), height());
    if (!key.isEmpty()) Q_EMIT keyDragged(key);
}

void IndexBar::mouseReleaseEvent(QMouseEvent*) {
    // The state is cleared before dragEnded goes out, so a slot finds the bar at rest. A plain
    // click emits nothing.
    const bool wasDragging = dragging_;
    pressed_ = false;
    dragging_ = false;
    if (wasDragging) Q_EMIT dragEnded();
}

void IndexBar::keyPressEvent(QKeyEvent* e) {
    if (e->key() != Qt::Key_Up && e->key() != Qt::Key_Down) {
        QWidget::keyPressEvent(e);
        return;
    }
    // The bar's order: "★" ("#") first, then the letters.
    QStringList keys{QStringLiteral("#")};
    for (int i = 0; i < 26; ++i) keys.append(ContactSections::keyAt(i));
    int at = keys.indexOf(current_);
    // With no current key, or one outside the list, either arrow starts at "#". Otherwise the step
    // stops at the ends: Down from 3 gives 4, while Up at 0 and Down at 26 emit the same key
    // again.
    at = at < 0 ? 0 : std::clamp(at + (e->key() == Qt::Key_Down ? 1 : -1), 0, 26);
    Q_EMIT keyDragged(keys.at(at));
}

LetterPopup::LetterPopup(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("letterPopup"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    const int side = int(std::lround(scaledWidth(64)));
    setFixedSize(side, side);
    hide();
}

void LetterPopup::setKey(const QString& key) {
    text_ = key.isEmpty() ? QString() : labelOfKey(key);
    setAccessibleName(text_);
    setVisible(!key.isEmpty());
    // Siblings are painted in stacking order, so the popup must be raised to lie above those added
    // after it.
    if (!key.isEmpty()) raise();
    update();
}

void LetterPopup::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 0x99));
    p.drawRoundedRect(QRectF(rect()), AppRadius::r12(), AppRadius::r12());
    QFont f = TextStyle{30, 700}.font();
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(rect(), Qt::AlignCenter, text_);
}

}  // namespace zelvora::contacts
