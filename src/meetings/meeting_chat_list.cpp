/*
 * Shows the messages of a meeting chat as a list of bubbles, the user's own on the right and the
 * others' on the left under a name. The model stores a row count and no messages: it reads each
 * text from the service on demand and moves the count on the service's append and reset signals.
 * The delegate gets its measures for both sizeHint() and paint() from geometryOf(), so the height
 * reserved for a row matches what is drawn at the same width. Heights are cached by row for one
 * width at a time.
 */
#include "meetings/meeting_chat_list.h"

#include <QDateTime>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

#include "meetings/meeting_chat_service.h"
#include "ui/tokens.h"
#include "ui/widgets/focus_ring.h"

namespace zelvora::meetings {
namespace {

constexpr int kChatRowMarginX = 12;
constexpr int kChatRowMarginY = 6;
constexpr int kChatBubblePadX = 12;
constexpr int kChatBubblePadY = 8;
constexpr int kChatLineGap = 3;
constexpr double kChatBubbleRadius = 12;

const QColor kChatOtherBubble(0x2C, 0x2C, 0x2E);
const QColor kChatGrey(0x8E, 0x8E, 0x93);

// Lays `text` out as plain text within `maxWidth`, breaking between words and
// inside a word too long for a line; line breaks in the text are kept.
QSizeF layChatText(QTextLayout& layout, const QString& text, const QFont& font, int maxWidth) {
    QString shown = text;
    // QTextLayout does not start a new line at '\n', but it does at a line separator.
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    layout.setText(shown);
    layout.setFont(font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    double y = 0;
    double width = 0;
    // createLine() returns an invalid line once the text is used up. The width must be set before
    // the height and natural width are read, since it decides where the line breaks. The widest
    // line counts, so lines of 80.2 and 120.6 return 121 and a short message gets a narrow bubble.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(maxWidth);
        line.setPosition(QPointF(0, y));
        y += line.height();
        width = std::max(width, line.naturalTextWidth());
    }
    layout.endLayout();
    return {std::ceil(width), std::ceil(y)};
}

QFont chatFont(double size, int weight = 400) {
    return TextStyle{size, weight}.font();
}

}  // namespace

QString meetingChatTimeText(qint64 timestampMs) {
    // 0 stands for no time and gives an empty text, which makes the delegate leave out the time
    // line. Other values are shown in local time.
    if (timestampMs == 0) return {};
    return QDateTime::fromMSecsSinceEpoch(timestampMs).toString(QStringLiteral("HH:mm"));
}

// The service is held by reference and must outlive the model. Messages it already has are counted
// at once, as no signal will announce them.
MeetingChatModel::MeetingChatModel(MeetingChatService& service, QString myUserId, QObject* parent)
    : QAbstractListModel(parent),
      service_(service),
      myUserId_(std::move(myUserId)),
      count_(int(service.messages().size())) {
    connect(&service_, &MeetingChatService::messagesAppended, this, [this](int, int) {
        // The new rows come from comparing the totals, not from the signal's arguments: with
        // count_ 3 and a total of 5, rows 3 to 4 are inserted. If an earlier call has already
        // caught up, nothing happens.
        const int total = int(service_.messages().size());
        if (total <= count_) return;
        beginInsertRows({}, count_, total - 1);
        count_ = total;
        endInsertRows();
    });
    connect(&service_, &MeetingChatService::messagesReset, this, [this] {
        beginResetModel();
        count_ = int(service_.messages().size());
        endResetModel();
    });
}

int MeetingChatModel::rowCount(const QModelIndex& parent) const {
    // Returns the announced count and not the service's size, because the service has already
    // grown when its signal arrives, and a view must not see rows before beginInsertRows().
    return parent.isValid() ? 0 : count_;
}

QVariant MeetingChatModel::data(const QModelIndex& index, int role) const {
    // The second bound covers the time between the service dropping messages and the reset signal,
    // when count_ is still the larger number.
    if (!index.isValid() || index.row() >= count_ || index.row() >= int(service_.messages().size()))
        return {};
    const MeetingChatMessage& m = service_.messages().at(index.row());
    // With an empty user id no message counts as the user's own, not even one whose sender id is
    // empty too.
    const bool mine = !myUserId_.isEmpty() && m.senderId == myUserId_;
    switch (role) {
        case Qt::DisplayRole:
            return m.content;
        case Qt::AccessibleTextRole: {
            // Reads like "我：你好，09:05", or without the last part when the message has no time.
            QString text =
                (mine ? QStringLiteral("我") : m.senderName) + QStringLiteral("：") + m.content;
            const QString time = meetingChatTimeText(m.timestamp);
            if (!time.isEmpty()) text += QStringLiteral("，") + time;
            return text;
        }
        case SenderNameRole:
            return m.senderName;
        case IsMineRole:
            return mine;
        case TimeTextRole:
            return meetingChatTimeText(m.timestamp);
        default:
            return {};
    }
}

// The measures of one row at a given width. Own messages have an empty name and a name height of
// 0; `height` includes the outer margins.
struct MeetingChatDelegate::Geometry {
    bool mine = false;
    QString name;
    QString text;
    QString time;
    int textMax = 0;
    QSizeF textSize;
    int nameHeight = 0;
    int timeHeight = 0;
    int height = 0;
};

MeetingChatDelegate::MeetingChatDelegate(QAbstractItemModel* model, QObject* parent)
    : QStyledItemDelegate(parent),
      nameFont_(chatFont(11)),
      textFont_(chatFont(14)),
      timeFont_(chatFont(10)) {
    // Rows only grow at the end; anything else starts the measures over.
    connect(model, &QAbstractItemModel::modelReset, this, [this] { heights_.clear(); });
    // Heights are stored under row numbers, and a removal would leave later rows with their old
    // neighbours' heights.
    connect(model, &QAbstractItemModel::rowsRemoved, this, [this] { heights_.clear(); });
    connect(model, &QAbstractItemModel::dataChanged, this, [this] { heights_.clear(); });
}

MeetingChatDelegate::Geometry MeetingChatDelegate::geometryOf(const QModelIndex& index,
                                                              int rowWidth) const {
    Geometry g;
    g.mine = index.data(MeetingChatModel::IsMineRole).toBool();
    g.name = g.mine ? QString() : index.data(MeetingChatModel::SenderNameRole).toString();
    g.text = index.data(Qt::DisplayRole).toString();
    g.time = index.data(MeetingChatModel::TimeTextRole).toString();
    // The floors keep the text width positive in a very narrow row: the smallest column of 40
    // leaves 16 for text.
    const int column = std::max(40, int((rowWidth - 2 * kChatRowMarginX) * kBubbleShare));
    g.textMax = std::max(1, column - 2 * kChatBubblePadX);
    QTextLayout layout;
    g.textSize = layChatText(layout, g.text, textFont_, g.textMax);
    // At least one line high, so an empty message still gets a bubble of normal height.
    g.textSize.setHeight(std::max(g.textSize.height(), double(QFontMetrics(textFont_).height())));
    g.nameHeight = g.mine ? 0 : QFontMetrics(nameFont_).height() + kChatLineGap;
    g.timeHeight = g.time.isEmpty() ? 0 : QFontMetrics(timeFont_).height() + kChatLineGap;
    // For another user's message with font heights of 14, 19 and 13 and one line of text: 12 + 17
    // + 19 + 16 + 16 = 80.
    g.height = 2 * kChatRowMarginY + g.nameHeight + int(g.textSize.height()) + 2 * kChatBubblePadY +
               g.timeHeight;
    return g;
}

QSize MeetingChatDelegate::sizeHint(const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
    // An option without a usable rectangle is measured at 360; a different real width later
    // empties the cache.
    const int width = option.rect.width() > 0 ? option.rect.width() : 360;
    // A new width moves the line breaks, so no stored height can be kept.
    if (width != cachedWidth_) {
        cachedWidth_ = width;
        heights_.clear();
    }
    auto it = heights_.constFind(index.row());
    if (it == heights_.constEnd())
        it = heights_.insert(index.row(), geometryOf(index, width).height);
    return {width, *it};
}

void MeetingChatDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    const QRect row = option.rect;
    const Geometry g = geometryOf(index, row.width());
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const double bubbleW = g.textSize.width() + 2 * kChatBubblePadX;
    const double bubbleH = g.textSize.height() + 2 * kChatBubblePadY;
    // QRect::right() is the last pixel inside, hence the + 1. In a row of 360 starting at 0, an
    // own bubble 100 wide begins at 248 and ends at 348, 12 from the edge.
    const double left =
        g.mine ? row.right() + 1 - kChatRowMarginX - bubbleW : row.left() + kChatRowMarginX;
    double y = row.top() + kChatRowMarginY;
    if (!g.mine) {
        p->setFont(nameFont_);
        p->setPen(kChatGrey);
        const QFontMetrics fm(nameFont_);
        // The name may use the full column and not just the bubble, which can be narrower than the
        // name when the message is short.
        const int nameMax = std::max(1, int(g.textMax + 2 * kChatBubblePadX));
        p->drawText(QPointF(left, y + fm.ascent()), fm.elidedText(g.name, Qt::ElideRight, nameMax));
        y += g.nameHeight;
    }
    const QRectF bubble(left, y, bubbleW, bubbleH);
    QPainterPath shape;
    shape.addRoundedRect(bubble, kChatBubbleRadius, kChatBubbleRadius);
    p->fillPath(shape, g.mine ? AppPalette::primaryBlue() : kChatOtherBubble);
    // Both states are required, so a selected row in a list without focus gets no ring. Growing
    // the radius with the rectangle keeps the ring parallel to the bubble.
    if ((option.state & QStyle::State_HasFocus) && (option.state & QStyle::State_Selected))
        ui::paintFocusRing(*p, bubble.adjusted(-2, -2, 2, 2), kChatBubbleRadius + 2,
                           QColor(Qt::white));
    QTextLayout layout;
    // geometryOf() measured with a layout of its own that is gone by now. The same font and width
    // give the same line breaks again.
    layChatText(layout, g.text, textFont_, g.textMax);
    p->setPen(Qt::white);
    layout.draw(p, QPointF(left + kChatBubblePadX, y + kChatBubblePadY));
    y += bubbleH;
    if (!g.time.isEmpty()) {
        p->setFont(timeFont_);
        p->setPen(kChatGrey);
        const QFontMetrics fm(timeFont_);
        const double w = fm.horizontalAdvance(g.time);
        // Lines the time up with the bubble's outer side. `bubble` is a QRectF, whose right() is
        // the true edge, so no + 1 here.
        const double x = g.mine ? bubble.right() - w : bubble.left();
        p->drawText(QPointF(x, y + kChatLineGap + fm.ascent()), g.time);
    }
    p->restore();
}

}  // namespace zelvora::meetings
