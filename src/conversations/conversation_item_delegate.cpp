// How one conversation row is drawn.
#include <QPainter>
#include <QPainterPath>
#include <QTextBoundaryFinder>

#include "conversations/conversation_list_model.h"
#include "conversations/conversation_list_view.h"
#include "conversations/list_glyphs.h"
#include "conversations/row_facts.h"
#include "ui/helpers.h"
#include "ui/icons/icon_set.h"
#include "ui/network_image_loader.h"
#include "ui/tokens.h"
#include "ui/widgets/avatar_view.h"

namespace zelvora::conversations {
namespace {

const QColor kWhite{0xFF, 0xFF, 0xFF};
const QColor kSelected{0xED, 0xF5, 0xFF};
const QColor kLightGrey{0xF6, 0xF8, 0xFA};
const QColor kDivider{0xD9, 0xD9, 0xD9};
const QColor kMarkGrey{0x99, 0x97, 0xA5};
const QColor kTitle{0x1F, 0x1F, 0x1F};
const QColor kGroupPlaceholder{0xE5, 0xE5, 0xE5};
const QColor kAmber{0xFF, 0xB3, 0x00};
const QColor kOfficialGreen{0x4C, 0xAF, 0x50};

// A design-unit length for square things (avatars, icons, dots).
double u(double n) {
    return n * ScreenScale::instance().minimum();
}

QFont fontOf(const TextStyle& style, int weight) {
    return style.withWeight(weight).font();
}

}  // namespace

ConversationItemDelegate::ConversationItemDelegate(ConversationListView* view)
    : QStyledItemDelegate(view), view_(view) {}

int ConversationItemDelegate::rowHeight() {
    // 56.5 of content and the 0.5 divider.
    return std::max(1, int(std::lround(scaledHeight(57))));
}

QSize ConversationItemDelegate::sizeHint(const QStyleOptionViewItem& option,
                                         const QModelIndex& index) const {
    if (index.data(ConversationListModel::FooterRole).toBool())
        return {option.rect.width(), int(std::lround(scaledHeight(16) * 2 + u(20)))};
    return {option.rect.width(), rowHeight()};
}

void ConversationItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const {
    const auto* model = qobject_cast<const ConversationListModel*>(index.model());
    if (!model) return;
    painter->save();
    if (model->isFooter(index.row())) {
        paintFooter(*painter, option.rect);
        Q_EMIT view_->footerShown();
    } else if (const ChatRow* row = model->rowAt(index.row())) {
        paintRow(*painter, option.rect, *row,
                 index.data(ConversationListModel::SelectedRole).toBool());
        view_->countPaintedRow();
    }
    painter->restore();
}

void ConversationItemDelegate::paintFooter(QPainter& p, const QRect& rect) const {
    p.fillRect(rect, kWhite);
    paintActivityIndicator(p, QRectF(rect).center(), u(10), view_->spinnerPhase(), kMarkGrey);
}

void ConversationItemDelegate::paintRow(QPainter& p, const QRect& rect, const ChatRow& row,
                                        bool selected) const {
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const int index = view_->listModel() ? view_->listModel()->indexOfId(row.id) : -1;
    const bool hovered = index >= 0 && index == view_->hoveredRow();
    const bool pressed = index >= 0 && index == view_->pressedRow();
    QColor target = kWhite;
    if (selected)
        target = kSelected;
    else if (pressed || hovered || isPinned(row))
        target = kLightGrey;
    const QColor background = view_->animatedBackground(row.id, target);

    const double offset = view_->revealOffset(row.id);
    if (offset > 0) paintActions(p, rect, row, offset);

    // The row's content, slid left by the open actions.
    const QRectF content(rect.left() - offset, rect.top(), rect.width(), rect.height());
    p.save();
    p.setClipRect(QRectF(rect.left(), rect.top(), rect.width() - offset, rect.height()));
    p.fillRect(content, background);

    const double inset = scaledWidth(16);
    const double avatar = u(44);
    const double contentHeight = rect.height() - std::max(1.0, scaledHeight(0.5));
    const QRectF avatarBox(content.left() + inset, content.top() + (contentHeight - avatar) / 2,
                           avatar, avatar);
    paintAvatar(p, avatarBox, row);

    const double textLeft = content.left() + scaledWidth(72);
    const double textRight = content.right() - inset;
    const QFont titleFont = fontOf(textStyle30(), 500);
    const QFont timeFont = fontOf(textStyle24(), 400);
    const QFont previewFont = fontOf(textStyle26(), 400);
    const QFont previewBold = fontOf(textStyle26(), 600);
    const QFontMetricsF titleMetrics(titleFont);
    const QFontMetricsF previewMetrics(previewFont);
    const double gap = scaledHeight(2);
    const double block = titleMetrics.height() + gap + previewMetrics.height();
    const double top = content.top() + (contentHeight - block) / 2;

    // Title line: title, pin mark, time at the right end.
    const QString time = conversationTimeLabel(row.lastMessageTime, view_->nowMs());
    const QFontMetricsF timeMetrics(timeFont);
    const double timeWidth = timeMetrics.horizontalAdvance(time);
    const double pinSpace = isPinned(row) ? scaledWidth(4) + u(12) : 0;
    const double titleMax =
        std::max(0.0, textRight - textLeft - timeWidth - scaledWidth(8) - pinSpace);
    const QString title = titleMetrics.elidedText(conversationTitle(row), Qt::ElideRight, titleMax);
    const QRectF titleLine(textLeft, top, textRight - textLeft, titleMetrics.height());
    p.setFont(titleFont);
    p.setPen(kTitle);
    p.drawText(titleLine, Qt::AlignLeft | Qt::AlignVCenter, title);
    if (isPinned(row)) {
        const double x = textLeft + titleMetrics.horizontalAdvance(title) + scaledWidth(4);
        paintListGlyph(p, QRectF(x, titleLine.center().y() - u(6), u(12), u(12)), ListGlyph::pin,
                       kMarkGrey);
    }
    p.setFont(timeFont);
    p.setPen(kPreviewGrey);
    p.drawText(titleLine, Qt::AlignRight | Qt::AlignVCenter, time);

    // Preview line with the marks at its end.
    const QRectF previewLine(textLeft, titleLine.bottom() + gap, textRight - textLeft,
                             previewMetrics.height());
    const TrailingMarks marks = trailingMarks(row);
    double marksWidth = 0;
    const QFont badgeFont = fontOf(TextStyle{11, 600, 1.2}, 600);
    const QFontMetricsF badgeMetrics(badgeFont);
    const double badgeHeight = badgeMetrics.height() + scaledHeight(1.5) * 2;
    const double badgeWidth =
        marks.badge.isEmpty() ? 0
                              : std::max(badgeHeight, badgeMetrics.horizontalAdvance(marks.badge) +
                                                          scaledWidth(5) * 2);
    if (marks.dot) marksWidth += u(8);
    if (!marks.badge.isEmpty()) marksWidth += badgeWidth;
    if (marks.mutedIcon) marksWidth += (marks.dot ? scaledWidth(6) : 0) + u(14);
    double x = previewLine.right() - marksWidth;
    const double cy = previewLine.center().y();
    if (marks.dot) {
        p.setPen(Qt::NoPen);
        p.setBrush(kMarkGrey);
        p.drawEllipse(QPointF(x + u(4), cy), u(4), u(4));
        x += u(8);
    }
    if (!marks.badge.isEmpty()) {
        const QRectF pill(x, cy - badgeHeight / 2, badgeWidth, badgeHeight);
        p.setPen(Qt::NoPen);
        p.setBrush(kPreviewRed);
        p.drawRoundedRect(pill, badgeHeight / 2, badgeHeight / 2);
        p.setFont(badgeFont);
        p.setPen(kWhite);
        p.drawText(pill, Qt::AlignCenter, marks.badge);
        x += badgeWidth;
    }
    if (marks.mutedIcon) {
        if (marks.dot) x += scaledWidth(6);
        paintListGlyph(p, QRectF(x, cy - u(7), u(14), u(14)), ListGlyph::bellSlash, kMarkGrey);
    }

    const double previewMax =
        previewLine.right() - (marksWidth > 0 ? marksWidth + scaledWidth(8) : 0);
    double px = previewLine.left();
    for (const PreviewSpan& span : conversationPreviewLine(row)) {
        if (px >= previewMax) break;
        const QFont& f = span.weight >= 600 ? previewBold : previewFont;
        const QFontMetricsF fm(f);
        // One line: newlines of a message show as spaces.
        QString text = span.text;
        text.replace(QLatin1Char('\n'), QLatin1Char(' '));
        const double w = fm.horizontalAdvance(text);
        const bool fits = px + w <= previewMax;
        const QString shown = fits ? text : fm.elidedText(text, Qt::ElideRight, previewMax - px);
        p.setFont(f);
        p.setPen(span.color);
        p.drawText(QRectF(px, previewLine.top(), previewMax - px, previewLine.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, shown);
        px += fits ? w : previewMax - px;
    }
    p.restore();

    // The divider starts under the text column.
    const double lineHeight = std::max(1.0, scaledHeight(0.5));
    p.fillRect(QRectF(rect.left() + scaledWidth(72) - offset, rect.bottom() + 1 - lineHeight,
                      rect.width() - scaledWidth(72), lineHeight),
               kDivider);
}

void ConversationItemDelegate::paintActions(QPainter& p, const QRect& rect, const ChatRow& row,
                                            double offset) const {
    const double full = view_->maxReveal();
    const double width = full / 3.0;
    // The actions slide in with the row: they start where its content ends.
    const double left = rect.right() + 1 - offset;
    struct Spec {
        QString label;
        QColor background, foreground;
        ListGlyph glyph;
    };
    const bool pinned = isPinned(row);
    const bool muted = isMuted(row);
    const Spec specs[3] = {
        {pinned ? QStringLiteral("取消置顶") : QStringLiteral("置顶"), kLightGrey, kTitle,
         pinned ? ListGlyph::unpin : ListGlyph::pin},
        {muted ? QStringLiteral("取消免打扰") : QStringLiteral("免打扰"), kAmber, kWhite,
         muted ? ListGlyph::bell : ListGlyph::bellSlash},
        {QStringLiteral("删除"), kPreviewRed, kWhite, ListGlyph::trash},
    };
    const QFont labelFont = fontOf(textStyle24(), 500);
    const QFontMetricsF fm(labelFont);
    const double icon = u(20);
    const double stack = icon + scaledHeight(4) + fm.height();
    for (int i = 0; i < 3; ++i) {
        const QRectF cell(left + i * width * (offset / full), rect.top(),
                          width * (offset / full) + 1, rect.height());
        p.fillRect(cell, specs[i].background);
        const double top = cell.top() + (cell.height() - stack) / 2;
        paintListGlyph(p, QRectF(cell.center().x() - icon / 2, top, icon, icon), specs[i].glyph,
                       specs[i].foreground);
        p.setFont(labelFont);
        p.setPen(specs[i].foreground);
        p.drawText(QRectF(cell.left(), top + icon + scaledHeight(4), cell.width(), fm.height()),
                   Qt::AlignCenter, fm.elidedText(specs[i].label, Qt::ElideRight, cell.width()));
        if (view_->focusedAction() == i && view_->hasFocus()) {
            QPen pen(specs[i].foreground, 2);
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            p.drawRect(cell.adjusted(2, 2, -3, -3));
        }
    }
}

QPixmap ConversationItemDelegate::letterAvatar(const QString& name, bool group, int size,
                                               qreal dpr) const {
    const QString letter = group ? ui::AvatarView::letterFor(name) : avatarLetter(name);
    const int colour =
        group ? ui::AvatarView::gradientIndexFor(name) : letterAvatarColorIndex(name);
    const QString key = QStringLiteral("%1|%2|%3|%4|%5")
                            .arg(letter)
                            .arg(group ? 1 : 0)
                            .arg(colour)
                            .arg(size)
                            .arg(dpr);
    if (const QPixmap* cached = letters_.object(key)) return *cached;
    QPixmap pm(QSize(size, size) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRectF box(0, 0, size, size);
    p.setPen(Qt::NoPen);
    QFont f;
    f.setFamilies(appFontFamilies());
    f.setWeight(QFont::DemiBold);
    if (group) {
        const auto [first, second] = ui::AvatarView::gradientPair(colour);
        QLinearGradient g(box.topLeft(), box.bottomRight());
        g.setColorAt(0, first);
        g.setColorAt(1, second);
        p.setBrush(g);
        f.setPixelSize(std::max(1, int(std::lround(size * 0.42))));
    } else {
        p.setBrush(letterAvatarColor(name));
        f.setPixelSize(std::max(1, int(std::lround(u(18)))));
    }
    p.drawEllipse(box);
    p.setFont(f);
    p.setPen(kWhite);
    p.drawText(box, Qt::AlignCenter, letter);
    p.end();
    letters_.insert(key, new QPixmap(pm));
    return pm;
}

QPixmap ConversationItemDelegate::networkAvatar(const QString& url, int size, qreal dpr) const {
    ui::NetworkImageLoader& loader = ui::NetworkImageLoader::instance();
    QPixmap pm = loader.cached(url, QSize(size, size), dpr);
    if (!pm.isNull() || failed_.contains(url) || loading_.contains(url)) return pm;
    loading_.insert(url);
    QPointer<ConversationListView> view(view_);
    loader.load(url, QSize(size, size), dpr, view_, [this, view, url](const QPixmap& loaded) {
        loading_.remove(url);
        if (loaded.isNull()) failed_.insert(url);
        if (view) view->viewport()->update();
    });
    return pm;
}

void ConversationItemDelegate::paintAvatar(QPainter& p, const QRectF& box,
                                           const ChatRow& row) const {
    const bool group = typeOf(row) == 1;
    const int size = std::max(1, int(std::lround(box.width())));
    const qreal dpr = view_->devicePixelRatioF();
    const QString url = resizedImageUrl(avatarUrl(row), 100);
    const bool network = !url.isEmpty() && url.startsWith(QLatin1String("http"));
    QPixmap picture;
    if (network) picture = networkAvatar(url, size, dpr);
    if (!picture.isNull()) {
        QPainterPath circle;
        circle.addEllipse(box);
        p.save();
        p.setClipPath(circle);
        p.drawPixmap(box.toRect(), picture);
        p.restore();
    } else if (network && !failed_.contains(url)) {
        p.setPen(Qt::NoPen);
        p.setBrush(group ? kGroupPlaceholder : kLightGrey);
        p.drawEllipse(box);
    } else {
        p.drawPixmap(box.topLeft(), letterAvatar(avatarName(row), group, size, dpr));
    }
    if (typeOf(row) == 2) {
        // The official-account badge, 1 unit outside the avatar's corner.
        const double d = u(16);
        const QRectF badge(box.right() + u(1) - d, box.bottom() + u(1) - d, d, d);
        p.setPen(QPen(kWhite, u(1.5)));
        p.setBrush(kOfficialGreen);
        p.drawEllipse(badge);
        ui::paintIcon(p,
                      QRectF(badge.center().x() - u(4.5), badge.center().y() - u(4.5), u(9), u(9)),
                      ui::glyph::checkmark, kWhite);
    }
}

}  // namespace zelvora::conversations
