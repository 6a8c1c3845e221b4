/*
 * Builds a scrolling column from a header, a run of menu cards and a footer of grey labels for the
 * version and the connection. A click on a card passes its title to openEntry, which picks a page
 * by that title and hands it to openFromMeMenu for showing. The titles are therefore keys as well
 * as labels and have to agree wherever they are spelled out. Changes on the socket all lead to
 * refreshStatus, which reads the present values again and has connectionStatusLines turn them into
 * text.
 */
#include "settings/me_tab.h"

#include <QGraphicsOpacityEffect>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "net/node_service.h"
#include "net/websocket_service.h"
#include "platform/preferences.h"
#include "settings/invite_code_page.h"
#include "settings/me_header.h"
#include "settings/my_qr_code_page.h"
#include "settings/settings_page.h"
#include "settings/settings_pages.h"
#include "settings/settings_rows.h"
#include "sync/sync_service.h"
#include "ui/accessibility.h"
#include "ui/font_scale_settings.h"
#include "ui/icons/icon_set.h"
#include "ui/page_link.h"
#include "ui/presentation.h"
#include "ui/tokens.h"
#include "ui/widgets/focus_ring.h"

namespace zelvora::settings {
namespace {

// Longer node ids are cut to this many characters, counted from the end.
constexpr int kNodeTailLength = 5;

// One menu entry: a white card with a tinted tile, the title and a chevron.
// The app's text scale: the menu grows with its text.
double textScale() {
    return FontScaleSettings::instance().value();
}

// Paint and shownText both take their result from titleLayout, so the text reported is the text
// drawn. The layout is worked out anew from the current width and font on each call, and there is
// no cached geometry to refresh after a resize or a change of text scale.
class MeMenuCard : public PressableButton {
public:
    // `codePoint` (of the icon set) is drawn in the tile in place of `glyph`.
    MeMenuCard(const QString& title, const QString& glyph, char32_t codePoint, const QColor& tint,
               const QColor& iconColour, QWidget* parent)
        : PressableButton(title, parent),
          glyph_(glyph),
          codePoint_(codePoint),
          tint_(tint),
          icon_(iconColour) {
        // Both size hints return height(), so the fixed height has to be in place before a layout
        // asks for them.
        rescale();
        // The design width is a wish: a narrow list pane gets a narrower card,
        // never one cut off at its edge.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        // The size carries the text scale, as every text style does: the root
        // view rescales it from there.
        QFont f = font();
        // The floor of 14 applies before the text scale: a scaled size of 30 halves to 15, and at
        // a scale of 1.2 gives 18 px.
        f.setPixelSize(std::max(1, qRound(std::max(14, int(scaledFont(30) / 2)) * textScale())));
        setFont(f);
        // This slot changes only the height. With the card as the receiver, the connection ends
        // when the card is destroyed.
        connect(&FontScaleSettings::instance(), &FontScaleSettings::valueChanged, this,
                &MeMenuCard::rescale);
    }
    // Takes the larger of the design width and the width at which nothing has to shrink. With a 44
    // px tile and a text scale of 1 the fixed parts are 24 + 44 + 12 + 20 + 16 = 116, so a title
    // of 70 px needs 187 with the spare pixel.
    QSize sizeHint() const override {
        const int full = int(std::ceil(2 * kPad + fullTile() + kGap + kTitleEnd + fullChevron())) +
                         fontMetrics().horizontalAdvance(text()) + 1;
        return {std::max(scaledWidthPx(686) / 2, full), height()};
    }
    // A minimum width of 0 lets the layout squeeze the card below its hint; titleLayout then
    // decides what gives way.
    QSize minimumSizeHint() const override { return {0, height()}; }
    QString shownText() const override { return titleLayout().shown; }
    // The card's height at the current text scale.
    void rescale() { setFixedHeight(qRound(std::max(52, scaledHeightPx(128) / 2) * textScale())); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (isDown()) p.setOpacity(0.4);
        const AppPalette palette = paletteOf(this);
        // Inset by one pixel so that the outline is not cut off at the widget's edge.
        const QRectF card = QRectF(rect()).adjusted(1, 1, -1, -1);
        p.setPen(QColor(0, 0, 0, 8));
        p.setBrush(palette.isDark() ? palette.card() : QColor(Qt::white));
        p.drawRoundedRect(card, AppRadius::r16() / 2 + 2, AppRadius::r16() / 2 + 2);
        const Geometry g = titleLayout();
        const double tile = g.tile;
        const QRectF tileBox(kPad, (height() - tile) / 2, tile, tile);
        p.setPen(Qt::NoPen);
        p.setBrush(tint_);
        p.drawRoundedRect(tileBox, AppRadius::r14() / 2, AppRadius::r14() / 2);
        // A code point of 0 means that the entry has no icon and its text glyph is drawn instead.
        if (codePoint_) {
            // A quarter of the tile on each side leaves the icon half of it: 11 px around a 22 px
            // icon in a tile of 44.
            const double inset = tile / 4;
            ui::paintIcon(p, tileBox.adjusted(inset, inset, -inset, -inset), codePoint_, icon_);
        } else {
            // This font hides the outer g inside the branch only; after it, g is the title's
            // geometry again.
            QFont g = font();
            g.setPixelSize(int(tile / 2));
            p.setFont(g);
            p.setPen(icon_);
            p.drawText(tileBox, Qt::AlignCenter, glyph_);
        }
        const double chevron = g.chevron;
        p.drawPixmap(
            QRectF(width() - kPad - chevron, (height() - chevron) / 2, chevron, chevron).toRect(),
            ui::iconPixmap(ui::glyph::chevronRight, chevron, palette.textHint(),
                           devicePixelRatioF()));
        // The glyph branch leaves the painter with the tile's font, so the title's font has to be
        // set again before drawing.
        p.setFont(font());
        p.setPen(palette.textPrimary());
        p.drawText(g.title, Qt::AlignVCenter | Qt::AlignLeft | (g.wrap ? Qt::TextWordWrap : 0),
                   g.shown);
        // Undoes the fading of a pressed card, so that the focus ring is drawn at full strength.
        p.setOpacity(1);
        if (hasFocus()) ui::paintFocusRing(p, card, AppRadius::r16() / 2 + 2);
    }

private:
    static constexpr double kPad = 12;       // card edge to tile and to chevron
    static constexpr double kGap = 12;       // tile to title
    static constexpr double kTitleEnd = 20;  // title to chevron
    // The tile is at least 36 px before the text scale, so a scale of 1.5 makes it at least 54.
    static double fullTile() { return std::max(36.0, scaledSquare(88) / 2) * textScale(); }
    static double fullChevron() { return 16 * textScale(); }

    // `shown` holds the whole title unless it had to be elided, and `wrap` tells the painter to
    // break it at words. The two exclude each other: a title that wraps is never shortened.
    struct Geometry {
        double tile;
        double chevron;
        QRectF title;
        QString shown;
        bool wrap = false;
    };
    // A narrow card first gives up tile size, then wraps the title onto a
    // second line; only what still does not fit is elided.
    Geometry titleLayout() const {
        const QFontMetrics fm = fontMetrics();
        const int advance = fm.horizontalAdvance(text());
        // What the title lacks at full size is taken from the gap before the
        // chevron, the chevron and the tile, each down to a floor.
        double lack = 2 * kPad + kGap + kTitleEnd + fullChevron() + fullTile() + advance - width();
        // Takes as much of the lack as `full` can spare above `floor` and leaves the rest for the
        // next call, so the order of the calls sets what shrinks first. When the card has room to
        // spare, lack is negative and nothing is taken. `floor` must not exceed `full`, as
        // std::clamp needs ordered bounds.
        const auto give = [&lack](double full, double floor) {
            const double taken = std::clamp(lack, 0.0, full - floor);
            lack -= taken;
            return full - taken;
        };
        const double end = give(kTitleEnd, 8);
        const double chevron = give(fullChevron(), fullChevron() * 0.75);
        const double tile = give(fullTile(), fullTile() * 0.5);
        const double left = kPad + tile + kGap;
        // On a very narrow card the subtraction can go below zero; the title then gets a width of
        // 0 rather than a negative one.
        const QRectF title(left, 0, std::max(0.0, width() - left - end - chevron - kPad), height());
        Geometry g{tile, chevron, title, text()};
        if (advance <= title.width()) return g;
        const QRect wrapped = fm.boundingRect(title.toRect(), Qt::TextWordWrap, text());
        // Wrapping counts only if the lines leave 4 px of the card's height free and no single
        // long word is wider than the title's box.
        g.wrap = wrapped.height() <= height() - 4 && wrapped.width() <= title.width();
        if (!g.wrap) g.shown = fm.elidedText(text(), Qt::ElideRight, int(title.width()));
        return g;
    }

    QString glyph_;
    char32_t codePoint_;
    QColor tint_;
    QColor icon_;
};

// Fades `w` in after `delayMs` over `ms` while it rises from 5 % of its height.
void meEntrance(QWidget* w, int delayMs, int ms) {
    auto* effect = new QGraphicsOpacityEffect(w);
    // Set before the delay starts, so the widget stays invisible while it waits instead of showing
    // once and then fading in.
    effect->setOpacity(0.0);
    w->setGraphicsEffect(effect);
    auto* anim = new QPropertyAnimation(effect, "opacity", w);
    anim->setDuration(ms);
    anim->setStartValue(0.0);
    anim->setEndValue(1.0);
    // Removing the effect makes Qt delete it, and the widget paints directly again once the fade
    // is over.
    QObject::connect(anim, &QPropertyAnimation::finished, w,
                     [w] { w->setGraphicsEffect(nullptr); });
    // The animation is the timer's context and a child of `w`: if the widget goes away during the
    // delay, the start is never called on a dead object.
    QTimer::singleShot(delayMs, anim,
                       [anim] { anim->start(QAbstractAnimation::DeleteWhenStopped); });
}

// Reads a value that may arrive as text or as a number: both "42" and 42 give "42". Going through
// an integer keeps long ids in plain digits, where a double would print 12345678 as 1.23457e+07. A
// missing key, null or another type gives an empty string.
QString optionalText(const QJsonObject& map, const char* key) {
    const QJsonValue v = map.value(QLatin1String(key));
    if (v.isString()) return v.toString();
    if (v.isDouble()) return QString::number(v.toInteger());
    return {};
}

}  // namespace

// The first line is the socket's state and at most one more follows, which is what the two labels
// filled by refreshStatus rely on. Without a connection it returns at once, so a latency or node
// still held from before is not shown.
QStringList connectionStatusLines(net::WsStatus status, std::optional<qint64> latencyMs,
                                  std::optional<QString> nodeId, std::optional<QString> nodeName) {
    if (status != net::WsStatus::connected) return {QStringLiteral("WebSocket: 未连接")};
    QString first = QStringLiteral("WebSocket: 已连接");
    if (latencyMs)
        first += QStringLiteral("  ") + QString::number(*latencyMs) + QStringLiteral("ms");
    QStringList lines{first};
    std::optional<QString> tail;
    // An id of "ab12cd34" gives "2cd34"; one of five characters or fewer is used whole.
    if (nodeId) tail = nodeId->size() > kNodeTailLength ? nodeId->right(kNodeTailLength) : *nodeId;
    if (nodeName) {
        lines.append(tail ? *nodeName + QLatin1Char('-') + *tail : *nodeName);
    } else if (tail) {
        lines.append(QStringLiteral("node-") + *tail);
    }
    return lines;
}

// Uses the shared node service and preferences; the other constructor lets the caller supply its
// own.
MeTab::MeTab(sync::SyncService& sync, QWidget* parent)
    : MeTab(sync, NodeService::instance(), Preferences::instance(), parent) {}

// The sync service and its socket are held through guarded pointers and checked before later use.
// The node service is kept as a plain reference and must outlive the tab; the preferences are only
// passed on to the header.
MeTab::MeTab(sync::SyncService& sync, NodeService& nodes, Preferences& prefs, QWidget* parent)
    : QWidget(parent), sync_(&sync), socket_(&sync.socket()), nodes_(nodes) {
    setObjectName(QStringLiteral("MeTab"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    const AppPalette tokens = paletteOf(this);
    pal.setColor(QPalette::Window,
                 tokens.isDark() ? QColor(0x0B, 0x0B, 0x0F) : QColor(0xF0, 0xF6, 0xFF));
    setPalette(pal);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    scroll->setWidget(content);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    header_ = new MeHeader(sync, prefs, content);
    column->addWidget(header_);
    meEntrance(header_, 0, 400);
    column->addSpacing(scaledHeightPx(40) / 2);

    struct Entry {
        const char* title;
        const char* glyph;
        QColor tint;
        QColor icon;
        char32_t codePoint = 0;  // of the icon set, in place of the glyph
    };
    // The order here is the order on screen. A title changed only here would match no branch of
    // openEntry, and a click on its card would open nothing.
    const Entry entries[] = {
        {"我的二维码", "▦", QColor(0xDB, 0xEA, 0xFE), QColor(0x25, 0x63, 0xEB)},
        {"账户与安全", "", QColor(0xDC, 0xFC, 0xE7), QColor(0x16, 0xA3, 0x4A), ui::glyph::shield},
        {"邀请码", "", QColor(0xFE, 0xF3, 0xC7), QColor(0xD9, 0x77, 0x06), ui::glyph::envelope},
        {"积分中心", "★", QColor(0xFF, 0xED, 0xD5), QColor(0xEA, 0x58, 0x0C)},
        {"我的朋友圈", "◉", QColor(0xFC, 0xE7, 0xF3), QColor(0xDB, 0x27, 0x77)},
        {"设置", "", QColor(0xED, 0xE9, 0xFE), QColor(0x7C, 0x3A, 0xED), ui::glyph::gear},
    };
    int i = 0;
    for (const Entry& entry : entries) {
        auto* card = new MeMenuCard(QString::fromUtf8(entry.title), QString::fromUtf8(entry.glyph),
                                    entry.codePoint, entry.tint, entry.icon, content);
        const QString title = card->text();
        connect(card, &QAbstractButton::clicked, this, [this, title] { openEntry(title); });
        if (i > 0) column->addSpacing(std::max(6, scaledHeightPx(10)));
        auto* row = new QHBoxLayout;
        row->setContentsMargins(16, 0, 16, 0);
        row->addWidget(card);
        column->addLayout(row);
        // Each card starts 60 ms after the one above it: the sixth begins at 300 ms and is fully
        // shown at 600 ms.
        meEntrance(card, i * 60, 300);
        ++i;
    }
    column->addSpacing(scaledHeightPx(64) / 2);

    // Makes one footer label. Plain text keeps a node name with angle brackets from being read as
    // markup. The size follows the text scale at creation: 11 at a scale of 1.5 is 16.5, rounded
    // to 17 px.
    const auto greyLine = [content](const char* name, double size) {
        auto* l = new QLabel(content);
        l->setObjectName(QLatin1String(name));
        l->setTextFormat(Qt::PlainText);
        l->setAlignment(Qt::AlignCenter);
        // A narrow pane wraps the line rather than running it into the edges.
        l->setWordWrap(true);
        l->setContentsMargins(16, 0, 16, 0);
        QFont f = l->font();
        f.setPixelSize(std::max(1, qRound(int(size) * textScale())));
        l->setFont(f);
        l->setStyleSheet(QStringLiteral("color: #9CA3AF;"));
        return l;
    };
    versionLabel_ = greyLine("version", 12);
    versionLabel_->setText(QStringLiteral("当前版本V"));
    column->addWidget(versionLabel_);
    column->addSpacing(scaledHeightPx(32) / 2);
    statusLine_ = greyLine("status", 11);
    nodeLine_ = greyLine("node", 10);
    column->addWidget(statusLine_);
    column->addWidget(nodeLine_);
    column->addSpacing(scaledHeightPx(200) / 2);
    column->addStretch(1);

    // The three signals share one slot that ignores their arguments and reads everything anew, so
    // the order in which they arrive does not matter.
    if (socket_) {
        connect(socket_, &WebSocketService::statusChanged, this, &MeTab::refreshStatus);
        connect(socket_, &WebSocketService::latencyMsChanged, this, &MeTab::refreshStatus);
        connect(socket_, &WebSocketService::nodeIdChanged, this, &MeTab::refreshStatus);
    }
    // Fills the labels with the state as it is now, since the signals above report only later
    // changes.
    refreshStatus();
    if (socket_)
        socket_->send(QJsonObject{{QStringLiteral("type"), QStringLiteral("getUserInfo")}});
    loadAppVersionInfo();
}

QString MeTab::packageVersion() {
#ifdef ZELVORA_VERSION
    // The macro has to expand to a string literal, because QStringLiteral works at compile time. A
    // build without it returns an empty string, and the label then ends after its "V".
    return QStringLiteral(ZELVORA_VERSION);
#else
    return {};
#endif
}

void MeTab::loadAppVersionInfo() {
    version_ = packageVersion();
    versionLabel_->setText(QStringLiteral("当前版本V") + version_);
}

// A list of its own, not derived from the constructor's entries: a change to one has to be made in
// the other, in the same order.
QStringList MeTab::menuTitles() {
    return {QStringLiteral("我的二维码"), QStringLiteral("账户与安全"), QStringLiteral("邀请码"),
            QStringLiteral("积分中心"),   QStringLiteral("我的朋友圈"), QStringLiteral("设置")};
}

// Searches by object name, not by the text on the card, and returns null when no button below the
// tab has that name.
QWidget* MeTab::menuCard(const QString& title) const {
    return findChild<QAbstractButton*>(title);
}

QStringList MeTab::statusLines() const {
    QStringList lines{statusLine_->text()};
    // isHidden() looks at the label's own flag. isVisible() would also be false while the tab
    // itself is not on screen, and the node line would be lost.
    if (!nodeLine_->isHidden()) lines.append(nodeLine_->text());
    return lines;
}

void MeTab::refreshStatus() {
    std::optional<QString> nodeName;
    if (const std::optional<ServerNode> node = nodes_.currentNode()) nodeName = node->name;
    const QStringList lines = socket_
                                  ? connectionStatusLines(socket_->status(), socket_->latencyMs(),
                                                          socket_->nodeId(), nodeName)
                                  : QStringList{QStringLiteral("WebSocket: 未连接")};
    statusLine_->setText(lines.value(0));
    // value(1) gives an empty string when there is no second line, where indexing would go out of
    // range. The label is then hidden, so it takes no room.
    nodeLine_->setText(lines.value(1));
    nodeLine_->setVisible(lines.size() > 1);
}

void MeTab::openFromMeMenu(QWidget* page) {
    // openEntry passes null when a title leads to no page; nothing is opened then.
    if (!page) return;
    if (isWideLayout(this))
        openPage(this, page);
    else
        pushSlidePage(this, page);
}

void MeTab::openEntry(const QString& title) {
    // The pages below take the service by reference, so a click after it is gone has to stop here.
    if (!sync_) return;
    const bool wide = isWideLayout(this);
    const SettingsPages& pages = settingsPages();
    QWidget* page = nullptr;
    if (title == QStringLiteral("我的二维码")) {
        page = new MyQrCodePage(wide, *sync_);
    } else if (title == QStringLiteral("账户与安全") || title == QStringLiteral("设置")) {
        page = new SettingsPage(wide);
    } else if (title == QStringLiteral("邀请码")) {
        page = new InviteCodePage(*sync_);
    } else if (title == QStringLiteral("积分中心")) {
        page = linkedPage(pages.pointsCenter, QStringLiteral("pointsCenter"), this);
    } else if (title == QStringLiteral("我的朋友圈")) {
        // Without a current user the map is empty, and the three texts below are passed on as
        // empty strings.
        const QJsonObject user = sync_->currentUser().value_or(QJsonObject());
        // This page comes from a function that may not be set. In that case the missing link is
        // reported and page stays null, so the call at the end does nothing.
        if (pages.userMoments)
            page = pages.userMoments(optionalText(user, "id"), optionalText(user, "displayName"),
                                     optionalText(user, "avatarUrl"));
        else
            ui::missingPageLink(QStringLiteral("settingsPages().userMoments"), this);
    }
    openFromMeMenu(page);
}

}  // namespace zelvora::settings
