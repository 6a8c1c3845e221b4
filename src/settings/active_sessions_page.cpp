/*
 * Shows the active sessions reported over the websocket, the current device apart from the others,
 * and lets the user end one other session or all of them. The page sends a request, and the
 * response fills sessions_, from which both lists are built anew. Each list joins a model, a
 * delegate that paints rows and the end button, and a view as tall as its rows up to a cap. Button
 * click, key press and context menu all end in the view's endRequested, which asks for
 * confirmation before sending anything. Ending a session removes no row locally: the terminated
 * event makes the page request the list again.
 */
#include "settings/active_sessions_page.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "net/websocket_service.h"
#include "platform/clock.h"
#include "settings/page_title_bar.h"
#include "settings/settings_card.h"
#include "settings/settings_rows.h"
#include "sync/sync_service.h"
#include "ui/alert_dialog.h"
#include "ui/tokens.h"

namespace zelvora::settings {
namespace {

// Kept in 64 bits because the products outgrow an int: the 30-day limit in activeTimeLabel() is
// 2,592,000,000 ms, above 2,147,483,647.
constexpr qint64 kSessionMinuteMs = 60'000;
constexpr qint64 kSessionHourMs = 60 * kSessionMinuteMs;
constexpr qint64 kSessionDayMs = 24 * kSessionHourMs;

// Reads a field that may arrive as text or as a number, so 42 and "42" both give "42". A missing
// key, null, bool, array or object gives nullopt; an empty string counts as present.
std::optional<QString> sessionText(const QJsonObject& session, const char* key) {
    const QJsonValue v = session.value(QLatin1String(key));
    if (v.isString()) return v.toString();
    if (v.isDouble()) return v.toVariant().toString();
    return std::nullopt;
}

// The fallback covers a missing or non-text, non-number name; an empty name is returned as it is.
QString sessionDeviceName(const QJsonObject& session) {
    return sessionText(session, "deviceName").value_or(QStringLiteral("Unknown Device"));
}

// Accepts milliseconds as a number or as decimal text. Text that does not parse completely, such
// as "12a", counts as no time at all.
std::optional<qint64> sessionLastActive(const QJsonObject& session) {
    const QJsonValue v = session.value(QStringLiteral("lastActiveAt"));
    // toInteger() falls back to its argument when the number has no exact integer form, so 1.5 is
    // truncated to 1.
    if (v.isDouble()) return v.toInteger(qint64(v.toDouble()));
    if (v.isString()) {
        bool ok = false;
        const qint64 n = v.toString().toLongLong(&ok);
        if (ok) return n;
    }
    return std::nullopt;
}

// The label is made without a parent; the caller must put it into a layout or give it an owner.
QLabel* plainSessionLabel(const QString& text, const QFont& font, const QColor& colour) {
    auto* label = new QLabel(text);
    // Names and addresses come from other clients: never read as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, colour);
    label->setPalette(pal);
    return label;
}

}  // namespace

// Turns a time into a rough age, rounding down: 90 minutes is 5,400,000 / 3,600,000 = 1, shown as
// "1 小时前". The tests run from shortest to longest, so each one relies on the earlier ones having
// failed.
QString activeTimeLabel(std::optional<qint64> lastActiveAtMs) {
    if (!lastActiveAtMs) return QString();
    const qint64 age = Clock::current().nowMs() - *lastActiveAtMs;
    // A time ahead of the local clock gives a negative age and lands here too, so clock skew never
    // shows as a negative count.
    if (age < 5 * kSessionMinuteMs) return QStringLiteral("刚刚在线");
    if (age < kSessionHourMs)
        return QString::number(age / kSessionMinuteMs) + QStringLiteral(" 分钟前");
    if (age < kSessionDayMs)
        return QString::number(age / kSessionHourMs) + QStringLiteral(" 小时前");
    if (age < 30 * kSessionDayMs)
        return QString::number(age / kSessionDayMs) + QStringLiteral(" 天前");
    // From 30 days on the label is the local calendar day without a year, for example "3/7".
    const QDate date = QDateTime::fromMSecsSinceEpoch(*lastActiveAtMs).toLocalTime().date();
    return QString::number(date.month()) + QLatin1Char('/') + QString::number(date.day());
}

// The match is exact and case-sensitive. A value outside the table is shown unchanged, so a new
// platform still gets a readable badge.
QString platformLabel(const std::optional<QString>& platform) {
    if (!platform) return QStringLiteral("unknown");
    static const QList<QPair<QString, QString>> labels{
        {QStringLiteral("ios"), QStringLiteral("iOS")},
        {QStringLiteral("android"), QStringLiteral("Android")},
        {QStringLiteral("macos"), QStringLiteral("macOS")},
        {QStringLiteral("windows"), QStringLiteral("Windows")},
        {QStringLiteral("linux"), QStringLiteral("Linux")},
        {QStringLiteral("web"), QStringLiteral("Web")}};
    for (const auto& [value, label] : labels)
        if (*platform == value) return label;
    return *platform;
}

// A missing platform becomes an empty string, matches none of the cases and gets the same "▢" as
// an unlisted one.
QString platformIcon(const std::optional<QString>& platform) {
    const QString p = platform.value_or(QString());
    if (p == QLatin1String("ios") || p == QLatin1String("android")) return QStringLiteral("📱");
    if (p == QLatin1String("macos") || p == QLatin1String("windows") || p == QLatin1String("linux"))
        return QStringLiteral("🖥");
    if (p == QLatin1String("web")) return QStringLiteral("🌐");
    return QStringLiteral("▢");
}

ActiveSessionsPage::ActiveSessionsPage(sync::SyncService* sync, QWidget* parent)
    : SettingsPageFrame(QStringLiteral("设备管理"), parent), sync_(sync) {
    setObjectName(QStringLiteral("ActiveSessionsPage"));
    setLoading(true);
    // Connected before the request goes out, so that the response finds its handler in place.
    // Without a service nothing is requested and the loading state set above stays.
    if (sync_) {
        connect(sync_, &sync::SyncService::sessionEvents, this,
                &ActiveSessionsPage::onSessionEvent);
        requestActiveSessions();
    }
}

// Sends and returns at once; the answer comes back later through onSessionEvent().
void ActiveSessionsPage::requestActiveSessions() {
    if (sync_) sync_->socket().send(QJsonObject{{"type", "get_active_sessions"}});
}

// Handles the response and the two termination events; frames of other types are ignored.
void ActiveSessionsPage::onSessionEvent(const QJsonObject& frame) {
    const QString type = frame.value(QStringLiteral("type")).toString();
    if (type == QLatin1String("active_sessions_response")) {
        // The response is the full list and replaces the old one. Entries that are not objects are
        // skipped, and a missing "data" reads as an empty array, which leaves no sessions.
        sessions_.clear();
        for (const QJsonValue& v : frame.value(QStringLiteral("data")).toArray())
            if (v.isObject()) sessions_.append(v.toObject());
        loading_ = false;
        rebuild();
        setLoading(false);
    } else if (type == QLatin1String("session_terminated") ||
               type == QLatin1String("all_other_sessions_terminated")) {
        // The event is only a signal to reload: sessions_ and the lists stay as they were until
        // the next response rebuilds them.
        loading_ = true;
        setLoading(true);
        requestActiveSessions();
    }
}

// Builds the whole column again from sessions_. Sections with no sessions are left out, so either
// list pointer may be null afterwards.
void ActiveSessionsPage::rebuild() {
    QVBoxLayout* list = columnLayout();
    clearLayout(list);
    // Reset before building, since a section that had a view last time may get none now, and
    // fitListsToPage() would then use the old pointer.
    currentList_ = nullptr;
    otherList_ = nullptr;
    QList<QJsonObject> current;
    QList<QJsonObject> others;
    for (const QJsonObject& s : std::as_const(sessions_)) {
        // Only a JSON true marks the current session. A missing flag, 1 or "true" puts the session
        // among the others, where it can be ended.
        const QJsonValue flag = s.value(QStringLiteral("isCurrent"));
        (flag.isBool() && flag.toBool() ? current : others).append(s);
    }
    if (!current.isEmpty()) {
        list->addWidget(sectionCaption(QStringLiteral("当前设备")));
        auto* model = new SessionListModel(true, this);
        // Filled before the view is made, because the view's constructor takes its height from the
        // row count and a later setSessions() alone would not resize it.
        model->setSessions(current);
        currentList_ = new SessionListView(model);
        currentList_->setObjectName(QStringLiteral("CurrentSessions"));
        // A view does not own its model, and this model's parent is the page. Without this
        // connection each rebuild would leave another model behind until the page closes.
        connect(currentList_, &QObject::destroyed, model, &QObject::deleteLater);
        list->addWidget(settingsCard({currentList_}));
    }
    if (!others.isEmpty()) {
        list->addWidget(sectionCaption(QStringLiteral("其他设备")));
        auto* model = new SessionListModel(false, this);
        model->setSessions(others);
        otherList_ = new SessionListView(model);
        otherList_->setObjectName(QStringLiteral("OtherSessions"));
        connect(otherList_, &QObject::destroyed, model, &QObject::deleteLater);
        // Only this list is connected to the confirmation; the current session has no way to be
        // ended from here.
        connect(otherList_, &SessionListView::endRequested, this,
                &ActiveSessionsPage::confirmTerminate);
        list->addWidget(settingsCard({otherList_}));
        list->addSpacing(int(AppSpacing::s16()));
        auto* all = new PressableText(QStringLiteral("终止所有其他会话"), AppPalette::dangerRed(),
                                      bodyTextStyleLarge().font());
        all->setObjectName(QStringLiteral("TerminateAllOtherSessions"));
        connect(all, &QAbstractButton::clicked, this, &ActiveSessionsPage::confirmTerminateAll);
        list->addWidget(settingsCard({all}));
    } else if (!current.isEmpty()) {
        // Reached when the current device is the sole session. With no sessions at all neither the
        // lists nor this note appear.
        list->addSpacing(int(scaledHeight(80)));
        auto* note = plainSessionLabel(QStringLiteral("没有其他活跃设备"), textStyle26().font(),
                                       QColor(0x9CA3AF));
        note->setObjectName(QStringLiteral("NoOtherSessions"));
        list->addWidget(note, 0, Qt::AlignHCenter);
    }
    // Takes up the spare height so the sections stay at the top.
    list->addStretch(1);
    // The new views have not been given the page's height limit yet; without this they would wait
    // for the next resize.
    fitListsToPage();
}

void ActiveSessionsPage::resizeEvent(QResizeEvent* e) {
    SettingsPageFrame::resizeEvent(e);
    fitListsToPage();
}

// Caps each list at the page height less the title bar and two rows. With a 700 px page, a 56 px
// bar and 60 px rows the room is 700 - 56 - 120 = 524. Each list gets the full room; it is not
// divided between them.
void ActiveSessionsPage::fitListsToPage() {
    const int room = height() - titleBar()->height() - 2 * SessionRowDelegate::rowHeight();
    for (SessionListView* list : {currentList_, otherList_})
        if (list) list->setMaxVisibleHeight(room);
}

// ---- session list: model, painted rows, view ----

SessionListModel::SessionListModel(bool current, QObject* parent)
    : QAbstractListModel(parent), current_(current) {}

void SessionListModel::setSessions(const QList<QJsonObject>& sessions) {
    // The reset bracket tells attached views to drop their indexes and selection; changing
    // sessions_ outside it would leave them with stale rows.
    beginResetModel();
    sessions_ = sessions;
    endResetModel();
}

int SessionListModel::rowCount(const QModelIndex& parent) const {
    // A flat list: rows have no children, so a valid parent has none to report.
    return parent.isValid() ? 0 : int(sessions_.size());
}

// Serves raw fields and composed texts from one session. Composed roles call data() again for
// their parts, so the painted text, tooltip and spoken text cannot drift apart.
QVariant SessionListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= sessions_.size()) return {};
    const QJsonObject& session = sessions_[index.row()];
    const std::optional<QString> platform = sessionText(session, "platform");
    switch (role) {
        case SessionRole:
            // Hands out the whole JSON object, which the delegate and view read back with
            // toJsonObject() to say which session is to be ended.
            return session;
        case Qt::DisplayRole:
        case NameRole:
            return sessionDeviceName(session);
        // Joins what the row shows into one phrase: "Pixel" on "android", active ten minutes ago
        // and without an ip, reads "Pixel, Android, 10 分钟前".
        case Qt::AccessibleTextRole: {
            QString text =
                sessionDeviceName(session) + QStringLiteral(", ") + platformLabel(platform);
            const QString second = data(index, SecondLineRole).toString();
            if (!second.isEmpty()) text += QStringLiteral(", ") + second;
            return text;
        }
        case Qt::AccessibleDescriptionRole:
        case Qt::ToolTipRole:
            // The current session cannot be ended, so it offers no tooltip or description.
            return current_ ? QVariant() : data(index, TerminateNameRole);
        case PlatformLabelRole:
            return platformLabel(platform);
        case PlatformIconRole:
            return platformIcon(platform);
        case SecondLineRole: {
            // The current device shows this fixed text in place of its activity time and ip.
            if (current_) return QStringLiteral("当前设备");
            QString second = activeTimeLabel(sessionLastActive(session));
            if (const auto ip = sessionText(session, "ip")) second += QStringLiteral(" · ") + *ip;
            return second;
        }
        case CurrentRole:
            return current_;
        case TerminateNameRole:
            return current_ ? QString()
                            : QStringLiteral("终止 ") + sessionDeviceName(session) +
                                  QStringLiteral(" 的会话");
        default:
            return {};
    }
}

// The taller of the icon tile and the two text lines, plus padding above and below. The tile
// formula is repeated in paint() and must stay the same there, or the tile no longer fits the row.
int SessionRowDelegate::rowHeight() {
    const int tileSide = std::max(32, int(scaledSquare(88) / 2));
    const int lines = QFontMetrics(bodyTextStyleLarge().font()).height() +
                      QFontMetrics(textStyle24().font()).height() + int(AppSpacing::s4());
    return std::max(tileSide, lines) + 2 * int(AppSpacing::s12());
}

QSize SessionRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    // No width of its own: a row spans the list whatever its width.
    return {0, rowHeight()};
}

// Used for painting and for hit testing, so the visible button and the clickable area are the
// same.
QRect SessionRowDelegate::endButtonRect(const QRect& rowRect) {
    const int side = std::max(28, QFontMetrics(bodyTextStyleLarge().font()).height() + 8);
    // QRect::right() is left + width - 1, hence the + 1. For a row 400 wide from x = 0, a margin
    // of 12 and a side of 28: 399 - 12 - 28 + 1 = 360, so the button covers 360 to 387 and 12
    // pixels stay free.
    return {rowRect.right() - int(AppSpacing::s12()) - side + 1,
            rowRect.top() + (rowRect.height() - side) / 2, side, side};
}

// Paints from back to front: selection tint, separator, tile, then texts, badge and end button.
// Positions run from the left for the tile and from the right for the button; the texts share what
// lies between.
void SessionRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    const bool current = index.data(SessionListModel::CurrentRole).toBool();
    const QColor grey(0x9CA3AF);
    const QColor primary = AppPalette::primaryBlue();
    const QRect r = option.rect;
    // The view uses one painter for its rows, so pen, brush, font and hints must be restored at
    // the end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (option.state & QStyle::State_Selected) {
        QColor sel = primary;
        sel.setAlphaF(0.06);
        painter->fillRect(r, sel);
    }
    // Drawn on the top edge from the second row on, so there is no line above the first row or
    // below the last.
    if (!current && index.row() > 0) {
        const int indent = int(scaledHeight(72));
        painter->fillRect(QRect(r.left() + indent, r.top(), r.width() - indent, 1),
                          QColor(0xF0F0F0));
    }
    // Tile with the platform glyph.
    const int tileSide = std::max(32, int(scaledSquare(88) / 2));
    const QRect tile(r.left() + int(AppSpacing::s16()), r.top() + (r.height() - tileSide) / 2,
                     tileSide, tileSide);
    QColor fill = current ? primary : QColor(0xF3F4F6);
    if (current) fill.setAlphaF(0.12);
    painter->setPen(Qt::NoPen);
    painter->setBrush(fill);
    painter->drawRoundedRect(tile, AppRadius::r12(), AppRadius::r12());
    painter->setPen(current ? primary : grey);
    painter->setFont(bodyTextStyleLarge().font());
    painter->drawText(tile, Qt::AlignCenter,
                      index.data(SessionListModel::PlatformIconRole).toString());

    // Texts: drawn as plain text; names and addresses come from other clients.
    const int left = tile.right() + 1 + int(AppSpacing::s12());
    // Texts of other sessions end before the button; the current row has none and uses the space.
    const int right = current ? r.right() - int(AppSpacing::s12())
                              : endButtonRect(r).left() - int(AppSpacing::s8());
    const QFont nameFont = bodyTextStyleLarge().font();
    const QFont badgeFont = textStyle22().font();
    const QFont secondFont = textStyle24().font();
    const QFontMetrics nameFm(nameFont), badgeFm(badgeFont), secondFm(secondFont);
    // Centres both lines and their gap as one block: in a 64 px row with lines of 20 and 16 and a
    // gap of 4, (64 - 40) / 2 = 12 px from the top.
    const int textTop =
        r.top() + (r.height() - nameFm.height() - secondFm.height() - int(AppSpacing::s4())) / 2;
    const QString badgeText = index.data(SessionListModel::PlatformLabelRole).toString();
    const int badgeWidth = badgeFm.horizontalAdvance(badgeText) + 12;
    // The badge keeps its full width and the name gives way. With left 60, right 340, a 50 px
    // badge and a gap of 8, the name gets 280 - 58 = 222 px. The clamp avoids a negative width in
    // a narrow list.
    const int nameRoom = std::max(0, right - left - badgeWidth - int(AppSpacing::s8()));
    const QString name = nameFm.elidedText(index.data(SessionListModel::NameRole).toString(),
                                           Qt::ElideRight, nameRoom);
    painter->setFont(nameFont);
    painter->setPen(option.palette.color(QPalette::Text));
    // As wide as the elided name, not as the room for it, so the badge follows directly after the
    // text.
    const QRect nameRect(left, textTop, nameFm.horizontalAdvance(name), nameFm.height());
    painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter, name);
    QColor badgeFill = current ? primary : grey;
    badgeFill.setAlphaF(0.12);
    const QRect badge(nameRect.right() + 1 + int(AppSpacing::s8()),
                      textTop + (nameFm.height() - badgeFm.height() - 2) / 2, badgeWidth,
                      badgeFm.height() + 2);
    painter->setPen(Qt::NoPen);
    painter->setBrush(badgeFill);
    painter->drawRoundedRect(badge, AppRadius::r6(), AppRadius::r6());
    painter->setFont(badgeFont);
    painter->setPen(current ? primary : grey);
    painter->drawText(badge, Qt::AlignCenter, badgeText);
    // Only the font changes: the pen is still the badge's, so the second line has the badge text's
    // colour.
    painter->setFont(secondFont);
    const QRect secondRect(left, textTop + nameFm.height() + int(AppSpacing::s4()),
                           std::max(0, right - left), secondFm.height());
    painter->drawText(secondRect, Qt::AlignLeft | Qt::AlignVCenter,
                      secondFm.elidedText(index.data(SessionListModel::SecondLineRole).toString(),
                                          Qt::ElideRight, secondRect.width()));
    if (!current) {
        const QRect button = endButtonRect(r);
        painter->setFont(nameFont);
        painter->setPen(AppPalette::dangerRed());
        painter->drawText(button, Qt::AlignCenter, QStringLiteral("⏻"));
        // Marks the row the end keys will act on, and only while the list has keyboard focus. The
        // rectangle is one pixel smaller because its outline is drawn on the right and bottom
        // edges.
        if ((option.state & QStyle::State_HasFocus) && (option.state & QStyle::State_Selected)) {
            painter->setBrush(Qt::NoBrush);
            painter->drawRoundedRect(button.adjusted(0, 0, -1, -1), 4, 4);
        }
    }
    painter->restore();
}

// Turns a left release inside the button into endRequested. Returning true marks the event as
// handled; everything else goes to the base class, so selection by clicking the row still works.
bool SessionRowDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                     const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event->type() == QEvent::MouseButtonRelease &&
        !index.data(SessionListModel::CurrentRole).toBool()) {
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() == Qt::LeftButton &&
            endButtonRect(option.rect).contains(me->position().toPoint())) {
            Q_EMIT endRequested(index.data(SessionListModel::SessionRole).toJsonObject());
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

SessionListView::SessionListView(SessionListModel* model, QWidget* parent)
    : QListView(parent), model_(model), delegate_(new SessionRowDelegate(this)) {
    setModel(model);
    // setItemDelegate() does not take ownership; the delegate is freed as a child of this view.
    setItemDelegate(delegate_);
    // Holds because sizeHint() of the delegate gives the same height for every row, and spares the
    // view from measuring each one.
    setUniformItemSizes(true);
    setResizeMode(QListView::Adjust);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Stops editors from opening; mouse events still reach the delegate's editorEvent(), which the
    // end button needs.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    viewport()->setAutoFillBackground(false);
    QPalette pal = palette();
    // Lets the card behind the list show through.
    pal.setColor(QPalette::Base, Qt::transparent);
    setPalette(pal);
    setAccessibleName(model->current() ? QStringLiteral("当前设备") : QStringLiteral("其他设备"));
    connect(delegate_, &SessionRowDelegate::endRequested, this, &SessionListView::endRequested);
    setFixedHeight(sizeHint().height());
}

// As tall as the rows, up to the cap: with 60 px rows and a cap of 480, five rows give 300, while
// twelve give 480 and scroll.
QSize SessionListView::sizeHint() const {
    const int all = model_->rowCount() * SessionRowDelegate::rowHeight();
    return {QListView::sizeHint().width(), std::min(all, maxVisibleHeight_)};
}

void SessionListView::setMaxVisibleHeight(int height) {
    // Whole rows only, and never fewer than three.
    const int row = SessionRowDelegate::rowHeight();
    // Integer division drops a partial row: 524 / 60 = 8 rows, so 480 px. A height of 100, or a
    // negative one, gives three rows, 180 px; a shorter list still takes just its own rows.
    maxVisibleHeight_ = std::max(3, height / row) * row;
    setFixedHeight(sizeHint().height());
}

void SessionListView::requestEnd(const QModelIndex& index) {
    if (!index.isValid() || index.data(SessionListModel::CurrentRole).toBool()) return;
    Q_EMIT endRequested(index.data(SessionListModel::SessionRole).toJsonObject());
}

void SessionListView::keyPressEvent(QKeyEvent* e) {
    switch (e->key()) {
        case Qt::Key_Delete:
        case Qt::Key_Backspace:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Accepting and returning keeps QListView from also reacting to the key. In the
            // current device's list, or with no row chosen, the key keeps its normal effect.
            if (currentIndex().isValid() && !model_->current()) {
                requestEnd(currentIndex());
                e->accept();
                return;
            }
            break;
        default:
            break;
    }
    QListView::keyPressEvent(e);
}

void SessionListView::contextMenuEvent(QContextMenuEvent* e) {
    // A menu opened by mouse belongs to the row under the pointer; one opened from the keyboard
    // has no useful position and takes the current row.
    const QModelIndex index =
        e->reason() == QContextMenuEvent::Mouse ? indexAt(e->pos()) : currentIndex();
    if (!index.isValid() || model_->current()) return;
    QMenu menu(this);
    // Copied for the action, so that it does not depend on the index staying valid while exec()
    // runs its event loop.
    const QJsonObject session = index.data(SessionListModel::SessionRole).toJsonObject();
    menu.addAction(index.data(SessionListModel::TerminateNameRole).toString(), this,
                   [this, session] { Q_EMIT endRequested(session); });
    menu.exec(e->globalPos());
}

void ActiveSessionsPage::confirmTerminate(const QJsonObject& session) {
    // The lambda captures nothing: the lambda object is gone after this statement while the
    // coroutine may still be waiting, and captures would go with it. Parameters are copied into
    // the coroutine frame and survive.
    [](QPointer<ActiveSessionsPage> self, QJsonObject session) -> QCoro::Task<void> {
        const QString message = QStringLiteral("确定要终止 \"") + sessionDeviceName(session) +
                                QStringLiteral("\" 上的会话吗？该设备将被强制下线。");
        bool confirmed = false;
        confirmed = co_await ui::showAlert(self.data(), QStringLiteral("终止会话"), message,
                                           QStringLiteral("取消"), QStringLiteral("终止"), true);
        // The page may have been destroyed while the dialog was open. The guarded pointer is null
        // then, and it must be tested before sync_ is read through it.
        if (!confirmed || !self || !self->sync_) co_return;
        // The id is passed on as the JSON value it came as, so a numeric id stays a number. The
        // list changes only once "session_terminated" arrives.
        self->sync_->socket().send(QJsonObject{{"type", "terminate_session"},
                                               {"sessionId", session.value(QStringLiteral("id"))}});
    }(QPointer<ActiveSessionsPage>(this), session);
}

// Works like confirmTerminate(), with the page as a guarded parameter. No ids are sent, so the
// request does not depend on which sessions the page is showing.
void ActiveSessionsPage::confirmTerminateAll() {
    [](QPointer<ActiveSessionsPage> self) -> QCoro::Task<void> {
        bool confirmed = false;
        confirmed =
            co_await ui::showAlert(self.data(), QStringLiteral("终止所有其他会话"),
                                   QStringLiteral("确定要终止所有其他设备上的会话吗？"),
                                   QStringLiteral("取消"), QStringLiteral("全部终止"), true);
        if (!confirmed || !self || !self->sync_) co_return;
        self->sync_->socket().send(QJsonObject{{"type", "terminate_all_other_sessions"}});
    }(QPointer<ActiveSessionsPage>(this));
}

}  // namespace zelvora::settings
