/*
 * Lays the hand controls over a meeting stage: a pill with the number of raised hands at the top
 * right and a button at the bottom right. RaiseHandOverlay owns no hand state; it calls the
 * service and redraws in refresh when the service signals a change. For a participant the button
 * raises or lowers the own hand, for the host both controls open a sheet with the raised hands.
 * The sheet answers with one user id or nothing, and the overlay passes an id on to allowSpeak.
 * One endless animation feeds the same bobbing offset to both controls.
 */
#include "meetings/raise_hand_overlay.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <cmath>

#include "meetings/raise_hand_service.h"
#include "ui/curves.h"
#include "ui/modal_layer.h"
#include "ui/tokens.h"

namespace zelvora::meetings {
namespace {

const QColor kHandOrange(0xF5, 0x9E, 0x0B);
const QColor kHandBadgeRed(0xEF, 0x44, 0x44);
const QColor kHandAllowBlue(0x3B, 0x82, 0xF6);
const QString kHandGlyph = QStringLiteral("✋");

// Up to -6 and back, each way with the ease-in-out curve, as one loop.
qreal raiseHandWaveCurve(qreal progress) {
    static const QEasingCurve inOut = ui::easeInOut();
    return progress < 0.5 ? inOut.valueForProgress(progress * 2)
                          : inOut.valueForProgress(2 - progress * 2);
}

// The hand as a silhouette in one colour (an emoji font draws it in its own
// colours), so the button can say raised, idle or none by its tint.
QPixmap raiseHandTintedGlyph(int pixelSize, const QColor& color, qreal dpr) {
    static QHash<QString, QPixmap> cache;
    // The key holds all that changes the pixels. HexArgb keeps the alpha, so two tints that differ
    // only in opacity do not share an entry.
    const QString key =
        QStringLiteral("%1/%2/%3").arg(pixelSize).arg(color.name(QColor::HexArgb)).arg(dpr);
    if (const auto it = cache.constFind(key); it != cache.constEnd()) return *it;
    // Leaves room around the glyph, whose drawing can exceed the font's pixel size. Size 19 gives
    // 26.6, so a side of 27, stored as 54 device pixels at a ratio of 2.
    const int side = int(std::ceil(pixelSize * 1.4));
    QPixmap pix(QSize(side, side) * dpr);
    // Set before painting, so the drawing below can use logical coordinates at any ratio.
    pix.setDevicePixelRatio(dpr);
    pix.fill(Qt::transparent);
    QPainter p(&pix);
    QFont font;
    font.setPixelSize(pixelSize);
    p.setFont(font);
    p.drawText(QRectF(0, 0, side, side), Qt::AlignCenter, kHandGlyph);
    // SourceIn keeps the alpha already drawn and replaces the colour, so the fill lands only where
    // the glyph is.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(QRectF(0, 0, side, side), color);
    // The painter has to let go of the pixmap before it is copied into the cache.
    p.end();
    cache.insert(key, pix);
    return pix;
}

// Rounds the scaled design size and never returns less than 1, so a control cannot shrink to
// nothing.
int handDesignPx(double n) {
    return std::max(1, int(std::lround(scaledSquare(n))));
}

// One hand of the list: the glyph, the name cut to one line, "允许发言".
class RaiseHandRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        // The 52 must match the row height that RaiseHandListSheet uses to fix the list's height.
        return {240, 52};
    }
    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // The view uses one painter for its rows; without save and restore this row's pen, brush
        // and font would leak into the next.
        p->save();
        const QRect r = option.rect;
        const bool focused = option.state & QStyle::State_HasFocus;
        const bool selected = option.state & QStyle::State_Selected;
        p->fillRect(r, selected || focused ? QColor(0xF2, 0xF2, 0xF7) : QColor(Qt::white));
        p->setPen(QColor(0xE5, 0xE5, 0xEA));
        p->drawLine(r.bottomLeft(), r.bottomRight());
        QFont font = option.font;
        font.setPixelSize(16);
        p->setFont(font);
        const QFontMetrics fm(font);
        const QString allow = QStringLiteral("允许发言");
        const int allowWidth = fm.horizontalAdvance(allow);
        const QRect glyph(r.left() + 16, r.top(), 28, r.height());
        p->setPen(Qt::black);
        p->drawText(glyph, Qt::AlignVCenter | Qt::AlignLeft, kHandGlyph);
        const QRect allowRect(r.right() - 16 - allowWidth, r.top(), allowWidth, r.height());
        // The name gets what the two fixed parts leave. In a row 240 wide with an allowWidth of
        // 64, the glyph ends at 43 and the action starts at 159, so the name starts at 51 and is
        // 96 wide, with a 12 px gap after it.
        const QRect nameRect(glyph.right() + 8, r.top(), allowRect.left() - 12 - glyph.right() - 8,
                             r.height());
        p->setPen(QColor(0x1C, 0x1C, 0x1E));
        // Painted as text: a name is never read as markup.
        p->drawText(nameRect, Qt::AlignVCenter | Qt::AlignLeft,
                    fm.elidedText(index.data(Qt::UserRole + 1).toString(), Qt::ElideRight,
                                  nameRect.width()));
        p->setPen(kHandAllowBlue);
        p->drawText(allowRect, Qt::AlignVCenter | Qt::AlignRight, allow);
        if (focused) {
            p->setPen(QPen(kHandAllowBlue, 2));
            p->setBrush(Qt::NoBrush);
            // Inset so that the 2 px pen stays inside the row and is not cut by its neighbours.
            p->drawRect(r.adjusted(1, 1, -2, -2));
        }
        p->restore();
    }
};

}  // namespace

// --- RaiseHandButton ----------------------------------------------------------------------

RaiseHandButton::RaiseHandButton(bool host, QWidget* parent)
    : QAbstractButton(parent), host_(host) {
    ui::installAccessibleControls();
    setObjectName(host ? QStringLiteral("raiseHandList") : QStringLiteral("raiseHandButton"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // Only the participant's button has an on and off state; the host's just opens the list.
    setCheckable(!host);
    setAccessibleName(host ? QStringLiteral("举手列表") : QStringLiteral("举手"));
    setFixedSize(sizeHint());
    // Gives the host's button its description and starts it disabled until a hand is up.
    if (host) setCount(0);
}

QSize RaiseHandButton::sizeHint() const {
    const int side = handDesignPx(44);
    return {side, side};
}

void RaiseHandButton::setRaised(bool raised) {
    if (raised_ == raised) return;
    raised_ = raised;
    setChecked(raised);
    ui::notifyStateChanged(this, [] {
        QAccessible::State s;
        // Set both for raising and for lowering: it marks which flag changed, not its new value.
        s.checked = true;
        return s;
    }());
    update();
}

void RaiseHandButton::setCount(int count) {
    count_ = count;
    if (host_) {
        // With no hand up there is nothing to list.
        setEnabled(count > 0);
        setAccessibleDescription(QString::number(count) + QStringLiteral(" 人举手"));
    }
    update();
}

void RaiseHandButton::setWave(double offset) {
    // The animation calls this on every tick; an unchanged offset costs no repaint.
    if (wave_ == offset) return;
    wave_ = offset;
    update();
}

// Reports the host's button as one that opens a popup and the participant's as a checkable one.
// The value comes from raised_, which follows the service, as the painting does.
void RaiseHandButton::addAccessibleState(QAccessible::State& state) const {
    if (host_) {
        state.hasPopup = true;
        return;
    }
    state.checkable = true;
    state.checked = raised_;
}

void RaiseHandButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    // Lit means any hand up for the host, but only the own hand for a participant.
    const bool lit = host_ ? count_ > 0 : raised_;
    QColor fill = lit ? kHandOrange : QColor(255, 255, 255);
    fill.setAlpha(lit ? 56 : (host_ ? 20 : 36));
    p.setPen(hasFocus() ? QPen(QColor(255, 255, 255, 200), 2) : QPen(Qt::NoPen));
    p.setBrush(fill);
    p.drawRoundedRect(box, box.width() * 0.3, box.width() * 0.3);
    QFont font = p.font();
    // In a 44 px button the box is 42 high, so the hand is 18 px and the badge number below 10 px.
    // The lower bounds keep both legible in small buttons.
    font.setPixelSize(std::max(8, int(box.height() * 0.45)));
    const QColor ink = lit ? kHandOrange : (host_ ? QColor(0x9C, 0xA3, 0xAF) : QColor(Qt::white));
    const QPixmap hand = raiseHandTintedGlyph(font.pixelSize(), ink, devicePixelRatioF());
    // The pixmap's size is in device pixels; centring needs it in logical ones.
    const QSizeF handSize = QSizeF(hand.size()) / hand.devicePixelRatio();
    // Only a raised hand bobs.
    const double lift = !host_ && raised_ ? wave_ : 0;
    p.drawPixmap(QPointF(box.center().x() - handSize.width() / 2,
                         box.center().y() - handSize.height() / 2 + lift),
                 hand);
    if (host_ && count_ > 0) {
        const QString number = QString::number(count_);
        QFont small = font;
        small.setPixelSize(std::max(7, int(box.height() * 0.24)));
        small.setBold(true);
        const QFontMetrics fm(small);
        // At least as wide as high, so one digit sits in a circle and longer numbers stretch it to
        // a capsule. With height 12, a number 7 wide gives 13 and one 14 wide gives 20.
        const double d = std::max<double>(fm.height(), fm.horizontalAdvance(number) + 6);
        const QRectF badge(width() - d, 0, d, fm.height());
        p.setPen(Qt::NoPen);
        p.setBrush(kHandBadgeRed);
        p.drawRoundedRect(badge, badge.height() / 2, badge.height() / 2);
        p.setFont(small);
        p.setPen(Qt::white);
        p.drawText(badge, Qt::AlignCenter, number);
    }
}

// --- RaiseHandPill ------------------------------------------------------------------------

RaiseHandPill::RaiseHandPill(QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("raiseHandPill"));
    setFocusPolicy(Qt::NoFocus);  // the hand button below is the keyboard's way in
}

QSize RaiseHandPill::sizeHint() const {
    QFont bold = font();
    bold.setWeight(QFont::DemiBold);
    const QFontMetrics fm(bold);
    const int h = handDesignPx(30);
    // Must fit what paintEvent lays out: the glyph in the first h pixels, the number from h + 4.
    // With h 30 and a number 8 wide the pill is 62 wide and the number has 24 to sit in.
    return {h + fm.horizontalAdvance(QString::number(count_)) + 24, h};
}

void RaiseHandPill::setCount(int count) {
    count_ = count;
    setAccessibleName(QString::number(count) + QStringLiteral(" 人举手"));
    // The width depends on the digits, so the overlay has to place the pill again after this call
    // to keep its right margin.
    setFixedSize(sizeHint());
    update();
}

void RaiseHandPill::setWave(double offset) {
    if (wave_ == offset) return;
    wave_ = offset;
    update();
}

void RaiseHandPill::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 150));
    p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    const double h = box.height();
    p.setPen(Qt::white);
    // Only the glyph's rectangle moves with the wave; the number beside it stays still.
    p.drawText(QRectF(10, wave_, h - 6, h), Qt::AlignCenter, kHandGlyph);
    QFont bold = font();
    bold.setWeight(QFont::DemiBold);
    p.setFont(bold);
    p.setPen(kHandOrange);
    p.drawText(QRectF(h + 4, 0, box.width() - h - 8, h), Qt::AlignVCenter | Qt::AlignLeft,
               QString::number(count_));
}

// --- RaiseHandListSheet -------------------------------------------------------------------

QString RaiseHandListSheet::rowName(const QString& userId, const QHash<QString, QString>& names) {
    // A user without a known name, or with an empty one, is listed by id, so no row is blank.
    const QString name = names.value(userId);
    return name.isEmpty() ? QStringLiteral("用户 ") + userId : name;
}

RaiseHandListSheet::RaiseHandListSheet(const QStringList& userIds,
                                       const QHash<QString, QString>& names, QWidget* parent)
    : QWidget(parent),
      title_(QStringLiteral("举手列表 (") + QString::number(userIds.size()) + QStringLiteral(")")) {
    setObjectName(QStringLiteral("RaiseHandListSheet"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(8);
    auto* group = new QVBoxLayout;
    group->setSpacing(0);
    auto* title = new QLabel(title_, this);
    title->setObjectName(QStringLiteral("handListTitle"));
    title->setTextFormat(Qt::PlainText);
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral(
        "color:#3A3A3C;font-size:13px;font-weight:600;background:white;padding:12px 12px 2px;"));
    auto* message = new QLabel(QStringLiteral("点击用户可允许其发言"), this);
    message->setTextFormat(Qt::PlainText);
    message->setAlignment(Qt::AlignCenter);
    message->setStyleSheet(
        QStringLiteral("color:#8E8E93;font-size:13px;background:white;padding:2px 12px 12px;"));
    group->addWidget(title);
    group->addWidget(message);

    model_ = new QStandardItemModel(this);
    for (const QString& id : userIds) {
        const QString name = rowName(id, names);
        auto* item = new QStandardItem;
        item->setEditable(false);
        // What a reader says for the row; the delegate paints the parts.
        const QString spoken = name + QStringLiteral("，允许发言");
        item->setData(spoken, Qt::DisplayRole);
        item->setData(spoken, Qt::AccessibleTextRole);
        // Two roles for two readers: UserRole + 1 is the bare name the delegate paints, UserRole +
        // 2 the id that choose sends out. The id must stay apart from the name, as two users may
        // share one.
        item->setData(name, Qt::UserRole + 1);
        item->setData(id, Qt::UserRole + 2);
        item->setToolTip(name);
        model_->appendRow(item);
    }
    list_ = new QListView(this);
    list_->setObjectName(QStringLiteral("handList"));
    list_->setAccessibleName(title_);
    list_->setModel(model_);
    list_->setItemDelegate(new RaiseHandRowDelegate(list_));
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setUniformItemSizes(true);
    list_->setStyleSheet(QStringLiteral("QListView{background:white;}"));
    // Shows up to six rows and scrolls beyond that: 3 hands give 158 px, 10 give 314. An empty
    // list keeps the height of one row, 54.
    const int rows = std::min<int>(int(userIds.size()), 6);
    list_->setFixedHeight(std::max(1, rows) * 52 + 2);
    // With a current row from the start, Enter works without an arrow key first.
    if (model_->rowCount() > 0) list_->setCurrentIndex(model_->index(0, 0));
    const auto choose = [this](const QModelIndex& index) {
        if (index.isValid()) Q_EMIT chosen(index.data(Qt::UserRole + 2).toString());
    };
    // clicked serves the mouse, activated the Enter key; both lead to the same signal.
    connect(list_, &QListView::clicked, this, choose);
    connect(list_, &QListView::activated, this, choose);
    group->addWidget(list_);
    column->addLayout(group);

    auto* close = new QPushButton(QStringLiteral("关闭"), this);
    close->setObjectName(QStringLiteral("handListClose"));
    close->setDefault(true);
    close->setStyleSheet(
        QStringLiteral("QPushButton{background:white;border:none;font-size:17px;font-weight:600;"
                       "min-height:52px;color:#007AFF;}QPushButton:pressed{background:#E5E5EA;}"
                       "QPushButton:focus{background:#F2F2F7;}"));
    connect(close, &QPushButton::clicked, this, &RaiseHandListSheet::closed);
    column->addWidget(close);
    close_ = close;
    setTabOrder(list_, close);
}

QString RaiseHandListSheet::title() const {
    return title_;
}

// Shows the sheet and resumes when it closes, giving the chosen id, or nullopt if it was
// dismissed. The lists are taken by value because a coroutine keeps its parameters across the
// wait, when a caller's references could be gone.
QCoro::Task<std::optional<QString>> RaiseHandListSheet::open(QWidget* context, QStringList userIds,
                                                             QHash<QString, QString> names) {
    auto* sheet = new RaiseHandListSheet(userIds, names);
    QPointer<RaiseHandListSheet> guard(sheet);
    QObject::connect(sheet, &RaiseHandListSheet::chosen, sheet, [sheet](const QString& id) {
        // The id travels as the layer's result and comes back from the co_await below; the close
        // button passes no value.
        if (auto* layer = ui::ModalLayer::of(sheet)) layer->close(id);
    });
    QObject::connect(sheet, &RaiseHandListSheet::closed, sheet, [sheet] {
        if (auto* layer = ui::ModalLayer::of(sheet)) layer->close();
    });
    auto shown = ui::showModalBottomSheet(context, sheet);
    // The rows first: arrows pick a hand, Enter allows it, Tab reaches "关闭".
    if (guard) {
        if (guard->list()->model()->rowCount() > 0)
            guard->list()->setFocus(Qt::PopupFocusReason);
        else
            guard->closeButton()->setFocus(Qt::PopupFocusReason);
    }
    const QVariant result = co_await std::move(shown);
    // Anything but a non-empty string counts as no choice, so callers never get an empty id.
    if (result.typeId() == QMetaType::QString && !result.toString().isEmpty())
        co_return result.toString();
    co_return std::nullopt;
}

// --- RaiseHandOverlay ---------------------------------------------------------------------

RaiseHandOverlay::RaiseHandOverlay(RaiseHandService& service, bool isHost, const QString& meetingId,
                                   QWidget* stage)
    : QWidget(stage), service_(service), host_(isHost), meetingId_(meetingId) {
    setObjectName(QStringLiteral("raiseHandOverlay"));
    setAttribute(Qt::WA_NoSystemBackground);
    pill_ = new RaiseHandPill(this);
    button_ = new RaiseHandButton(isHost, this);
    wave_.setStartValue(0.0);
    wave_.setEndValue(kWaveLift);
    // One loop is the way up and the way back, hence twice kWaveMs.
    wave_.setDuration(2 * kWaveMs);
    QEasingCurve curve;
    curve.setCustomType(&raiseHandWaveCurve);
    wave_.setEasingCurve(curve);
    // Loops until refresh stops it.
    wave_.setLoopCount(-1);
    connect(&wave_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        offset_ = v.toDouble();
        pill_->setWave(offset_);
        button_->setWave(offset_);
    });
    if (isHost) {
        connect(button_, &QAbstractButton::clicked, this, [this] { openHandList(); });
        connect(pill_, &QAbstractButton::clicked, this, [this] { openHandList(); });
    } else {
        connect(button_, &QAbstractButton::clicked, this, [this] {
            // Nothing changes here: the button follows the room's answer.
            if (service_.myHandRaised())
                service_.lowerHand(meetingId_);
            else
                service_.raiseHand(meetingId_);
        });
    }
    connect(&service_, &RaiseHandService::raisedHandsChanged, this, &RaiseHandOverlay::refresh);
    connect(&service_, &RaiseHandService::myHandRaisedChanged, this, &RaiseHandOverlay::refresh);
    // Comes after the connections, so changes the service signals while starting already reach
    // refresh. The call to refresh below then picks up hands that were up before.
    service_.start(meetingId);
    // No layout manages the overlay, so it follows the stage's size through this filter. The stage
    // must not be null.
    stage->installEventFilter(this);
    setGeometry(stage->rect());
    refresh();
    raise();
    show();  // also over a stage that is on screen already
}

bool RaiseHandOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parent() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        place();
    }
    // The event is only observed, not consumed: the stage still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

void RaiseHandOverlay::refresh() {
    const int count = int(service_.raisedHands().size());
    pill_->setCount(count);
    pill_->setVisible(count > 0);
    if (host_)
        button_->setCount(count);
    else
        button_->setRaised(service_.myHandRaised());
    // The own hand counts separately for a participant, so the wave runs even if the list of hands
    // is still empty.
    const bool bobbing = count > 0 || (!host_ && service_.myHandRaised());
    // Starts only when idle; otherwise each further hand would throw the bobbing back to its
    // beginning.
    if (bobbing && !waving()) {
        wave_.start();
    } else if (!bobbing && waving()) {
        wave_.stop();
        // stop leaves the last offset in place, so it is set back to 0 or the hands would freeze
        // in mid-air.
        offset_ = 0;
        pill_->setWave(0);
        button_->setWave(0);
    }
    // Needed after each refresh: the pill may have a new width, and its visibility changes the
    // mask.
    place();
}

void RaiseHandOverlay::place() {
    const int margin = handDesignPx(12);
    pill_->move(width() - pill_->width() - margin, margin);
    // On a stage of 800 by 600 with a margin of 12 and a button of 44, the button lands at 744,
    // 544.
    button_->move(width() - button_->width() - margin, height() - button_->height() - margin);
    // Input reaches the stage everywhere but on the two controls.
    QRegion mask(button_->geometry());
    // isVisibleTo also answers correctly while the overlay itself is hidden, as in the
    // constructor, where refresh runs before show.
    if (pill_->isVisibleTo(this)) mask += pill_->geometry();
    // A mask clips painting as well as input, so anything drawn outside the two controls would not
    // appear.
    setMask(mask);
}

QCoro::Task<void> RaiseHandOverlay::openHandList() {
    // listOpen_ stops a second click from stacking another sheet while one is waiting.
    if (!host_ || listOpen_ || service_.raisedHands().isEmpty()) co_return;
    QPointer<RaiseHandOverlay> self(this);
    // A snapshot: the list does not follow hands raised while it is open.
    const QStringList ids = service_.raisedHands();
    const QHash<QString, QString> names = service_.handNames();
    listOpen_ = true;
    const std::optional<QString> chosen = co_await RaiseHandListSheet::open(this, ids, names);
    // The overlay can be destroyed while the sheet is open, so no member may be touched after the
    // wait before this check.
    if (!self) co_return;
    listOpen_ = false;
    // The id comes from the snapshot, so that hand may have gone down in the meantime. A dismissed
    // sheet sends nothing.
    if (chosen) service_.allowSpeak(meetingId_, *chosen);
}

}  // namespace zelvora::meetings
