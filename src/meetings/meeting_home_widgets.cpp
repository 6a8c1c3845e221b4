/*
 * Draws and assembles the widgets of the meetings screens: the large action button, the rows for
 * past meetings and participants, the title prompt and the action sheet. The rows take their data
 * in the constructor and keep it, so changed data needs a new row. A history row reads loosely
 * typed JSON through two tolerant helpers, and its status chip also decides whether the row can be
 * pressed. The prompt and the sheet are coroutines that connect the answer to closing the modal
 * layer, show it, set the focus and only then await the result. A close without a value counts as
 * a cancel.
 */
#include "meetings/meeting_home_widgets.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/clock.h"
#include "ui/modal_layer.h"
#include "ui/painters/avatar_painter.h"
#include "ui/tokens.h"

namespace zelvora::meetings {
namespace {

const QColor kInProgressGreen(0x22, 0xC5, 0x5E);
const QColor kEndedGrey(0x9C, 0xA3, 0xAF);

// A number is written with up to 15 significant digits, so 12345 gives "12345" rather than a
// decimal form. A missing key, null, a flag, an array or an object gives an empty string.
QString historyEntryText(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isString()) return v.toString();
    if (v.isDouble()) return QString::number(v.toDouble(), 'g', 15);
    return {};
}

// Accepts a JSON number, cut towards zero, or a string that is a whole number: 3.9 gives 3 and
// "12" gives 12. A string such as "1.5", "12a" or "" does not parse and yields the fallback, like
// a missing key.
qint64 historyEntryNumber(const QJsonObject& o, const char* key, qint64 fallback) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isDouble()) return qint64(v.toDouble());
    if (v.isString()) {
        bool ok = false;
        const qint64 n = v.toString().toLongLong(&ok);
        if (ok) return n;
    }
    return fallback;
}

// The small white glyphs of the home page: a video camera or a join arrow.
void paintMeetingGlyph(QPainter& p, const QString& name, const QRectF& box, const QColor& color) {
    // The pen and brush set below are undone by restore(), so the caller's painter keeps its own.
    p.save();
    p.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    // Any name other than "video" draws the join arrow.
    if (name == QLatin1String("video")) {
        // In a 20 x 20 box the camera body is 13.2 wide and 11.2 high, starting 4.4 down; the lens
        // fills the rest of the width after a gap of 1.
        const QRectF body(box.left(), box.top() + box.height() * 0.22, box.width() * 0.66,
                          box.height() * 0.56);
        p.drawRoundedRect(body, 3, 3);
        QPolygonF lens;
        lens << QPointF(body.right() + 1, body.center().y() - 1) << QPointF(box.right(), body.top())
             << QPointF(box.right(), body.bottom())
             << QPointF(body.right() + 1, body.center().y() + 1);
        p.drawPolygon(lens);
    } else {
        // In a 20 x 20 box the door spans x 7 to 19 and the arrow runs from 0 to its tip at 12, so
        // the tip ends inside the door.
        p.drawRoundedRect(box.adjusted(box.width() * 0.35, 1, -1, -1), 3, 3);
        const double y = box.center().y();
        p.drawLine(QPointF(box.left(), y), QPointF(box.center().x() + 2, y));
        p.drawLine(QPointF(box.center().x() - 2, y - 4), QPointF(box.center().x() + 2, y));
        p.drawLine(QPointF(box.center().x() - 2, y + 4), QPointF(box.center().x() + 2, y));
    }
    p.restore();
}

}  // namespace

QString formatHistoryTime(qint64 ms, const QDateTime& now) {
    // 0 stands for "no time"; the history row passes it when createdAt is missing or unreadable.
    if (ms == 0) return {};
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(ms).toLocalTime();
    const QString hm = at.toString(QStringLiteral("HH:mm"));
    // Both moments are turned into local time and compared by calendar day, not by elapsed hours:
    // seen at 00:10, an entry from 23:50 is already "昨天 23:50".
    const QDate today = now.toLocalTime().date();
    if (at.date() == today) return hm;
    if (at.date() == today.addDays(-1)) return QStringLiteral("昨天 ") + hm;
    // Month and day are not padded and the year is left out, as in "3/5 09:07". A time later than
    // today lands here too.
    return QStringLiteral("%1/%2 ").arg(at.date().month()).arg(at.date().day()) + hm;
}

QString formatHistoryTime(qint64 ms) {
    // The current time comes from Clock, not from the system directly, so a replaced clock also
    // moves what counts as today.
    return formatHistoryTime(ms, QDateTime::fromMSecsSinceEpoch(Clock::current().nowMs()));
}

// --- MeetingHomeActionButton ---------------------------------------------------------------

MeetingHomeActionButton::MeetingHomeActionButton(const QString& iconName, const QString& label,
                                                 QWidget* parent)
    : QAbstractButton(parent), iconName_(iconName) {
    // The label is kept as the button's own text; paintEvent reads it back through text().
    setText(label);
    setAccessibleName(label);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(56);
}

void MeetingHomeActionButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The opacity holds for all that follows, so face, glyph and label dim together.
    p.setOpacity(isDown() ? 0.4 : 1.0);
    // The half pixel inset puts the centre of a 1 pixel border on the pixel grid, which keeps it
    // sharp and inside the widget.
    const QRectF face = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(QColor(255, 255, 255, 77), hasFocus() ? 2 : 1));
    p.setBrush(QColor(255, 255, 255, 51));
    p.drawRoundedRect(face, 12, 12);
    QFont f = font();
    f.setPixelSize(15);
    f.setWeight(QFont::Medium);
    p.setFont(f);
    const int textWidth = QFontMetrics(f).horizontalAdvance(text());
    // Glyph 20, gap 8 and label are centred as one block. With a width of 150 and a label of 60
    // the block is 88, so the glyph starts at 31 and the label at 59, which is x + 28.
    const double total = 20 + 8 + textWidth;
    const double x = (width() - total) / 2;
    paintMeetingGlyph(p, iconName_, QRectF(x, (height() - 20) / 2.0, 20, 20), Qt::white);
    p.setPen(Qt::white);
    p.drawText(QRectF(x + 28, 0, textWidth + 2, height()), Qt::AlignVCenter | Qt::AlignLeft,
               text());
}

// --- MeetingStatusChip -----------------------------------------------------------------------

MeetingStatusChip::MeetingStatusChip(bool inProgress, QWidget* parent)
    : QWidget(parent), inProgress_(inProgress) {
    setAccessibleName(text());
}

QString MeetingStatusChip::text() const {
    return inProgress_ ? QStringLiteral("进行中") : QStringLiteral("已结束");
}

QColor MeetingStatusChip::color() const {
    return inProgress_ ? kInProgressGreen : kEndedGrey;
}

QSize MeetingStatusChip::sizeHint() const {
    QFont f = font();
    f.setPixelSize(12);
    // Dot 6, gap 4, text and 2 spare. The 12 pixel font and the text start at 10 must match
    // paintEvent, or the label gets cut off.
    return {6 + 4 + QFontMetrics(f).horizontalAdvance(text()) + 2, 20};
}

void MeetingStatusChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color());
    p.drawEllipse(QRectF(0, height() / 2.0 - 3, 6, 6));
    QFont f = font();
    f.setPixelSize(12);
    p.setFont(f);
    p.setPen(color());
    p.drawText(QRectF(10, 0, width() - 10, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

// --- MeetingHistoryItem ----------------------------------------------------------------------

MeetingHistoryItem::MeetingHistoryItem(const QJsonObject& entry, QWidget* parent)
    : QAbstractButton(parent),
      entry_(entry),
      chip_(new MeetingStatusChip(historyEntryNumber(entry, "status", -1) == 0, this)) {
    // Only status 0 is in progress; a missing or unreadable status becomes -1 and so counts as
    // ended. Such a row is disabled, takes no focus and sends no clicks.
    setEnabled(chip_->inProgress());
    setFocusPolicy(chip_->inProgress() ? Qt::StrongFocus : Qt::NoFocus);
    setCursor(chip_->inProgress() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setMinimumHeight(64);
    setAccessibleName(titleText());
    setAccessibleDescription(subtitleText() + QStringLiteral("，") + chip_->text());
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    // The stretch pushes the chip to the right edge. Title and subtitle are not in the layout;
    // paintEvent draws them in the space to its left.
    row->addStretch(1);
    row->addWidget(chip_);
}

QString MeetingHistoryItem::titleText() const {
    const QString title = historyEntryText(entry_, "title");
    // The placeholder is for a title that is missing or neither text nor number. A title sent as
    // an empty string stays empty.
    return title.isEmpty() && !entry_.value(QStringLiteral("title")).isString()
               ? QStringLiteral("未命名会议")
               : title;
}

QString MeetingHistoryItem::subtitleText() const {
    // Reads like "A  3人参与  09:05". A missing count shows as 0, and a missing time leaves the text
    // ending in two spaces.
    return historyEntryText(entry_, "creatorName") + QStringLiteral("  ") +
           QString::number(historyEntryNumber(entry_, "participantCount", 0)) +
           QStringLiteral("人参与") + QStringLiteral("  ") +
           formatHistoryTime(historyEntryNumber(entry_, "createdAt", 0));
}

void MeetingHistoryItem::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setOpacity(isDown() ? 0.4 : 1.0);
    // The text ends 12 pixels before the chip, wherever the layout has put it: with the chip at
    // 272, title and subtitle are elided to 260.
    const int textRight = chip_->geometry().left() - 12;
    QFont titleFont = font();
    titleFont.setPixelSize(15);
    titleFont.setWeight(QFont::Medium);
    p.setFont(titleFont);
    p.setPen(QColor(0x1F, 0x29, 0x37));
    // The text is elided with the metrics of the same font the painter uses; with another font the
    // cut would not fit the width.
    p.drawText(QRect(0, 12, textRight, 22), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(titleFont).elidedText(titleText(), Qt::ElideRight, textRight));
    QFont sub = font();
    sub.setPixelSize(12);
    p.setFont(sub);
    p.setPen(QColor(0x6B, 0x72, 0x80));
    p.drawText(QRect(0, 36, textRight, 18), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(sub).elidedText(subtitleText(), Qt::ElideRight, textRight));
    // Only the two texts dim while pressed; the separator and the focus frame are drawn at full
    // strength.
    p.setOpacity(1.0);
    p.setPen(QColor(0xE5, 0xE7, 0xEB));
    p.drawLine(0, height() - 1, width(), height() - 1);
    if (hasFocus()) {
        p.setPen(QPen(AppPalette::primaryBlue(), 2));
        // Inset by 1, the 2 pixel frame lies wholly inside the row.
        p.drawRect(rect().adjusted(1, 1, -1, -1));
    }
}

// --- MeetingParticipantRow ---------------------------------------------------------------

MeetingParticipantRow::MeetingParticipantRow(const Participant& participant, bool online,
                                             bool canRemove, std::function<void()> onRemove,
                                             QWidget* parent)
    : QWidget(parent),
      canRemove_(canRemove),
      personIcon_(participant.avatarUrl.isEmpty()),
      displayName_(participant.displayName),
      avatarUrl_(participant.avatarUrl),
      onRemove_(std::move(onRemove)) {
    // A row without an avatar URL paints the fixed person shape and has no picture to wait for.
    if (!personIcon_) ui::repaintOnAvatarPictures(this);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 6, 0, 6);
    row->setSpacing(12);
    // The avatar square is painted; a box layout puts no spacing beside a
    // spacer, so its gap is part of it.
    row->addSpacing(40 + 12);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    auto* nameRow = new QHBoxLayout;
    nameRow->setSpacing(6);
    name_ = new QLabel(participant.displayName, this);
    // A display name with markup in it, such as "<b>", is shown literally; by default QLabel would
    // detect and render it as rich text.
    name_->setTextFormat(Qt::PlainText);
    name_->setStyleSheet(QStringLiteral("color:white;font-size:15px;"));
    // Ignored lets the label shrink below the width of its text, so a long name cannot push the
    // tag or the remove button out of the row.
    name_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    nameRow->addWidget(name_, 1);
    // For anyone else tag_ stays null, so callers of creatorTag() have to check it.
    if (participant.isCreator) {
        tag_ = new QLabel(QStringLiteral("创建者"), this);
        tag_->setStyleSheet(QStringLiteral(
            "color:#3B82F6;font-size:11px;border:1px solid #3B82F6;border-radius:4px;"
            "padding:0 4px;"));
        nameRow->addWidget(tag_);
    }
    column->addLayout(nameRow);
    status_ = new QLabel(online ? QStringLiteral("● 在线") : QStringLiteral("● 离线"), this);
    status_->setStyleSheet(online ? QStringLiteral("color:#22C55E;font-size:12px;")
                                  : QStringLiteral("color:#9CA3AF;font-size:12px;"));
    column->addWidget(status_);
    row->addLayout(column, 1);
    // The button and the long press timer exist only with canRemove_; otherwise remove_ and
    // longPress_ stay null. Button, long press and context menu all lead to the same onRemove_.
    if (canRemove_) {
        auto* remove = new QPushButton(QStringLiteral("−"), this);
        remove->setAccessibleName(QStringLiteral("移出") + participant.displayName);
        remove->setFlat(true);
        remove->setStyleSheet(QStringLiteral("color:#3B82F6;font-size:20px;border:none;"));
        remove->setCursor(Qt::PointingHandCursor);
        connect(remove, &QPushButton::clicked, this, [this] {
            // Calling an empty std::function throws, hence the check here and at the other two
            // calls.
            if (onRemove_) onRemove_();
        });
        remove_ = remove;
        row->addWidget(remove);
        longPress_ = new QTimer(this);
        longPress_->setSingleShot(true);
        connect(longPress_, &QTimer::timeout, this, [this] {
            if (onRemove_) onRemove_();
        });
    }
    setAccessibleName(participant.displayName +
                      (participant.isCreator ? QStringLiteral("，创建者") : QString()) +
                      (online ? QStringLiteral("，在线") : QStringLiteral("，离线")));
}

void MeetingParticipantRow::mousePressEvent(QMouseEvent* e) {
    // canRemove_ also guarantees that longPress_ exists. The timer is single shot, so one hold
    // calls onRemove_ at most once.
    if (canRemove_ && e->button() == Qt::LeftButton)
        longPress_->start(Clock::current().delayMs(kLongPressMs));
    QWidget::mousePressEvent(e);
}

void MeetingParticipantRow::mouseReleaseEvent(QMouseEvent* e) {
    // A release before the timeout cancels the long press, so a short click on the row does
    // nothing. Stopping a timer that has already fired has no effect.
    if (longPress_) longPress_->stop();
    QWidget::mouseReleaseEvent(e);
}

void MeetingParticipantRow::contextMenuEvent(QContextMenuEvent* e) {
    if (!canRemove_) {
        // An ignored event goes on to the parent widget, which may show a menu of its own.
        e->ignore();
        return;
    }
    if (onRemove_) onRemove_();
    e->accept();
}

void MeetingParticipantRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The square starts at x 0 and fills the first 40 of the 52 pixels the constructor keeps free;
    // change the two together.
    const QRectF square(0, (height() - 40) / 2.0, 40, 40);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x33, 0x41, 0x55));
    p.drawRoundedRect(square, 8, 8);
    if (!personIcon_) {
        ui::paintPersonAvatar(p, square, 8, displayName_, avatarUrl_);
    } else {
        p.setBrush(QColor(0x94, 0xA3, 0xB8));
        p.drawEllipse(QRectF(square.center().x() - 6, square.top() + 9, 12, 12));
        // Qt counts angles in sixteenths of a degree, so 180 * 16 is the upper half of the circle:
        // shoulders from 23 to 34 below the top of the square, under a head from 9 to 21.
        p.drawPie(QRectF(square.center().x() - 11, square.top() + 23, 22, 22), 0, 180 * 16);
    }
}

// --- MeetingTitleDialog ------------------------------------------------------------------

MeetingTitleDialog::MeetingTitleDialog(const QString& title, QWidget* parent)
    : AlertCard(300, title, QStringLiteral("取消"), QStringLiteral("确认"), false, parent) {
    setObjectName(QStringLiteral("MeetingTitleDialog"));
    body()->setContentsMargins(16, 12, 16, 14);
    field_ = new QLineEdit(this);
    field_->setObjectName(QStringLiteral("titleField"));
    field_->setPlaceholderText(QStringLiteral("请输入标题"));
    field_->setAccessibleName(QStringLiteral("请输入标题"));
    // The limit counts UTF-16 units, so an emoji outside the basic plane takes two of the 50.
    field_->setMaxLength(50);
    field_->setMinimumHeight(36);
    body()->addWidget(field_);
}

QCoro::Task<std::optional<QString>> MeetingTitleDialog::open(QWidget* context,
                                                             const QString& title) {
    // title is a reference and is read only here, before the coroutine first suspends. After the
    // co_await the caller's string may be gone.
    auto* card = new MeetingTitleDialog(title);
    auto* layer = new ui::ModalLayer(card);
    layer->setBarrierDismissible(false);
    layer->setEscapeDismissible(true);
    QObject::connect(card, &ui::AlertCard::answered, layer, [layer, card](bool confirmed) {
        // Confirming gives a valid QVariant even for an empty title, cancelling an invalid one.
        // That is how the caller can tell "no title" from "cancelled".
        layer->close(confirmed ? QVariant(card->field()->text().trimmed()) : QVariant());
    });
    // Enter clicks the confirm button, so both ways of confirming share the one path through
    // answered.
    QObject::connect(card->field(), &QLineEdit::returnPressed, card,
                     [card] { card->confirmButton()->click(); });
    QPointer<QLineEdit> field = card->field();
    // The task is kept and awaited later, because the focus has to be set while the dialog is
    // open. The QPointer covers the case that the field is already destroyed when showModal
    // returns.
    auto shown = ui::showModal(context, layer);
    if (field && field->isVisible()) field->setFocus(Qt::PopupFocusReason);
    const QVariant result = co_await std::move(shown);
    if (!result.isValid()) co_return std::nullopt;
    co_return result.toString();
}

// --- MeetingActionSheet --------------------------------------------------------------------

MeetingActionSheet::MeetingActionSheet(const QString& title, const QStringList& actions,
                                       const QList<int>& destructive, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("MeetingActionSheet"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(8);
    auto* group = new QVBoxLayout;
    group->setSpacing(1);
    if (!title.isEmpty()) {
        auto* label = new QLabel(title, this);
        // As with names, a title with markup in it is shown as typed.
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        label->setStyleSheet(
            QStringLiteral("color:#8E8E93;font-size:13px;background:white;"
                           "padding:12px;"));
        group->addWidget(label);
    }
    // %1 is the text colour, filled in for each button.
    const QString buttonStyle = QStringLiteral(
        "QPushButton{background:white;border:none;font-size:17px;min-height:52px;color:%1;}"
        "QPushButton:pressed{background:#E5E5EA;}QPushButton:focus{background:#F2F2F7;}");
    for (int i = 0; i < actions.size(); ++i) {
        auto* button = new QPushButton(actions[i], this);
        button->setAutoDefault(true);  // Enter presses the focused action, as Space does
        // destructive holds indexes into actions; one outside the list matches no button.
        button->setStyleSheet(buttonStyle.arg(destructive.contains(i) ? QStringLiteral("#FF3B30")
                                                                      : QStringLiteral("#007AFF")));
        connect(button, &QPushButton::clicked, this, [this, i] { Q_EMIT chosen(i); });
        group->addWidget(button);
        // Only the actions go into buttons_, in the order given, so an index there equals the
        // index sent by chosen. The cancel button is kept apart.
        buttons_.append(button);
    }
    column->addLayout(group);
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    cancel->setAutoDefault(true);
    // The second rule for the same selector only adds the weight; the colours and sizes of the
    // first stay in force.
    cancel->setStyleSheet(buttonStyle.arg(QStringLiteral("#007AFF")) +
                          QStringLiteral("QPushButton{font-weight:600;}"));
    connect(cancel, &QPushButton::clicked, this, [this] { Q_EMIT chosen(-1); });
    column->addWidget(cancel);
    cancel_ = cancel;
}

// The sheet draws nothing itself: title and buttons bring their own white backgrounds, and the
// gaps between them show what lies behind.
void MeetingActionSheet::paintEvent(QPaintEvent*) {}

QCoro::Task<int> MeetingActionSheet::open(QWidget* context, QString title, QStringList actions,
                                          QList<int> destructive) {
    // The parameters are taken by value, so they live in the coroutine and cannot dangle while it
    // is suspended.
    auto* sheet = new MeetingActionSheet(title, actions, destructive);
    QPointer<MeetingActionSheet> guard(sheet);
    QObject::connect(sheet, &MeetingActionSheet::chosen, sheet, [sheet](int index) {
        // The layer is looked up when a choice is made, since the sheet is not yet shown when this
        // is connected. Without a layer the choice is dropped.
        if (auto* layer = ui::ModalLayer::of(sheet)) layer->close(index);
    });
    auto shown = ui::showModalBottomSheet(context, sheet);
    // The first action gets the focus, so Enter or Space works at once; a sheet without actions
    // sets none.
    if (guard && !guard->actionButtons().isEmpty())
        guard->actionButtons().first()->setFocus(Qt::PopupFocusReason);
    const QVariant result = co_await std::move(shown);
    // A close without a value gives -1, the same as pressing cancel.
    co_return result.isValid() ? result.toInt() : -1;
}

}  // namespace zelvora::meetings
