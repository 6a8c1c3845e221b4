/*
 * Shows a row of checkable segments on a rounded track and keeps one of them current. A mouse
 * click, Enter and the accessible press action all end in the clicked signal, which the
 * constructor connects to SegmentedTabs::setCurrentIndex(); Left and Right call that method
 * directly. A segment does not toggle itself, since its nextCheckState() is empty, so
 * setCurrentIndex() moves the check marks and emits currentChanged() when the index really
 * changes.
 */
#include "ui/widgets/segmented_tabs.h"

#include <QAccessibleActionInterface>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>

#include "ui/tokens.h"
#include "ui/widgets/focus_ring.h"

namespace zelvora::ui {
namespace {

constexpr int kTrackPadding = 3;
constexpr int kMinSegmentHeight = 32;

}  // namespace

TabSegment::TabSegment(const QString& text, QWidget* parent) : QAbstractButton(parent) {
    installAccessibleControls();
    setText(text);
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setFont(TextStyle{15, 500}.font());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void TabSegment::setBadge(const QString& badge) {
    if (badge == badge_) return;
    badge_ = badge;
    updateGeometry();
    update();
}

QString TabSegment::accessibleText() const {
    return badge_.isEmpty() ? text() : text() + QStringLiteral("，") + badge_;
}

void TabSegment::addAccessibleState(QAccessible::State& state) const {
    state.checkable = true;
    state.checked = isChecked();
    state.selected = isChecked();
}

QStringList TabSegment::accessibleActionNames() const {
    return {QAccessibleActionInterface::pressAction()};
}

void TabSegment::doAccessibleAction(const QString& name) {
    if (name == QAccessibleActionInterface::pressAction()) click();
}

QSize TabSegment::sizeHint() const {
    const QFontMetrics fm(font());
    int width = fm.horizontalAdvance(text()) + 32;
    // The 18 covers the 6 gap and the 10 of pill padding that paintEvent() uses. The badge is
    // measured here in the label font, not in the smaller one it is painted with.
    if (!badge_.isEmpty()) width += fm.horizontalAdvance(badge_) + 18;
    return {width, std::max(kMinSegmentHeight, fm.height() + 14)};
}

void TabSegment::keyPressEvent(QKeyEvent* e) {
    if (isEnterKey(e)) {
        click();
        return;
    }
    // Selection and focus move together. At either end the arrow is still consumed, as with Left
    // on index 0, where next is -1, so QAbstractButton's own arrow handling does not run.
    auto* tabs = qobject_cast<SegmentedTabs*>(parentWidget());
    if (tabs && (e->key() == Qt::Key_Left || e->key() == Qt::Key_Right)) {
        int index = 0;
        while (index < tabs->count() && tabs->segment(index) != this) ++index;
        const int next = index + (e->key() == Qt::Key_Left ? -1 : 1);
        if (next >= 0 && next < tabs->count()) {
            tabs->setCurrentIndex(next);
            tabs->segment(next)->setFocus(Qt::TabFocusReason);
        }
        return;
    }
    QAbstractButton::keyPressEvent(e);
}

void TabSegment::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppPalette palette = paletteOf(this);
    // The half-pixel inset keeps the 1 wide outline inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = box.height() / 2;
    if (isChecked()) {
        p.setPen(QPen(QColor(0, 0, 0, 14), 1));
        p.setBrush(palette.card());
        p.drawRoundedRect(box, radius, radius);
    }
    QFont f = font();
    // The checked label is heavier than the font sizeHint() measures; the 32 of spare width there
    // absorbs the difference.
    f.setWeight(isChecked() ? QFont::DemiBold : QFont::Medium);
    p.setFont(f);
    const QFontMetricsF fm(f);
    const double label = fm.horizontalAdvance(text());
    QFont badgeFont = TextStyle{11, 600}.font();
    const QFontMetricsF bm(badgeFont);
    // A text 4 wide would give 14 and is raised to 16, the pill's height, making a circle; one 12
    // wide gives 22.
    const double badgeWidth =
        badge_.isEmpty() ? 0 : std::max(16.0, bm.horizontalAdvance(badge_) + 10);
    const double total = label + (badge_.isEmpty() ? 0 : 6 + badgeWidth);
    // Label and badge are centred as one group: in a width of 100, a 40 label and a 16 pill total
    // 62, so the label starts at 19 and the pill at 65.
    double x = (width() - total) / 2;
    p.setPen(isChecked() ? palette.textPrimary() : palette.textSecondary());
    p.drawText(QRectF(x, 0, label + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    if (!badge_.isEmpty()) {
        x += label + 6;
        const QRectF pill(x, (height() - 16) / 2.0, badgeWidth, 16);
        p.setPen(Qt::NoPen);
        p.setBrush(AppPalette::dangerRed());
        p.drawRoundedRect(pill, 8, 8);
        p.setFont(badgeFont);
        p.setPen(Qt::white);
        p.drawText(pill, Qt::AlignCenter, badge_);
    }
    if (hasFocus()) paintFocusRing(p, box, radius);
}

SegmentedTabs::SegmentedTabs(const QStringList& labels, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kTrackPadding, kTrackPadding, kTrackPadding, kTrackPadding);
    row->setSpacing(kTrackPadding);
    for (const QString& label : labels) {
        auto* segment = new TabSegment(label, this);
        // Taken before the append, so it equals the segment's position in the list.
        const int index = int(segments_.size());
        segments_.append(segment);
        row->addWidget(segment);
        connect(segment, &QAbstractButton::clicked, this,
                [this, index] { setCurrentIndex(index); });
    }
    // Matches the initial current_ of 0 without emitting currentChanged().
    if (!segments_.isEmpty()) segments_.first()->setChecked(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SegmentedTabs::setCurrentIndex(int index) {
    if (index < 0 || index >= count()) return;
    // Runs even when the index is unchanged, so the check marks always agree with it. setChecked()
    // does not emit clicked, so this cannot call itself again.
    for (int i = 0; i < count(); ++i) segments_[i]->setChecked(i == index);
    if (index == current_) return;
    current_ = index;
    Q_EMIT currentChanged(index);
}

QSize SegmentedTabs::sizeHint() const {
    int width = 0;
    int height = kMinSegmentHeight;
    for (const TabSegment* s : segments_) {
        // Each segment brings one gap and the return adds the last: three segments 80 wide give 3
        // * 83 + 3 = 252.
        width += s->sizeHint().width() + kTrackPadding;
        height = std::max(height, s->sizeHint().height());
    }
    return {width + kTrackPadding, height + 2 * kTrackPadding};
}

void SegmentedTabs::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track(rect());
    p.setPen(Qt::NoPen);
    p.setBrush(paletteOf(this).fill());
    p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
}

}  // namespace zelvora::ui
