/*
 * Shows the stored official-account conversations as a tappable list and opens a chat from a row.
 * loadChannels reads the conversations into channels_ as JSON objects, showChannels rebuilds the
 * row widgets from channels_ and loading_, and openChannel works on a copy of one row's object.
 * The constructor starts the first load; frames and signals from the sync service start later
 * ones. Both coroutines may outlive the page while they wait, so they check a QPointer to it
 * before touching its members again.
 */
#include "contacts/channels_page.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <cmath>

#include "contacts/contact_widgets.h"
#include "platform/log.h"
#include "store/conversation_dao.h"
#include "store/database_service.h"
#include "sync/sync_service.h"
#include "ui/chat_page_factory.h"
#include "ui/helpers.h"
#include "ui/icons/icon_set.h"
#include "ui/navigator.h"
#include "ui/painters/avatar_painter.h"
#include "ui/presentation.h"
#include "ui/tokens.h"

namespace zelvora::contacts {
namespace {

// The channel's avatar, the channel mark at the lower right and the unread
// count at the upper right.
class ChannelAvatar : public QWidget {
public:
    ChannelAvatar(const QString& name, const QString& url, const QString& badge,
                  QWidget* parent = nullptr)
        : QWidget(parent), name_(name), url_(url), badge_(badge) {
        const int side = int(std::lround(scaledWidth(36)));
        // Room for the marks that stand out of the square.
        setFixedSize(side + 8, side + 8);
        ui::repaintOnAvatarPictures(this);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Takes back the 8 pixels the constructor added, so both numbers must change together. The
        // square sits at the left edge with 4 pixels above it.
        const double side = width() - 8;
        const QRectF box(0, 4, side, side);
        ui::paintPersonAvatar(p, box, AppRadius::r6(), name_, url_);
        const double mark = side * 0.42;
        // With a side of 36 the mark is 15.12 wide; 70 percent of it overlaps the avatar and about
        // 4.5 stick out past the corner.
        const QRectF markBox(box.right() - mark * 0.7, box.bottom() - mark * 0.7, mark, mark);
        p.setPen(QPen(Qt::white, 1.5));
        p.setBrush(AppPalette::primaryBlue());
        p.drawEllipse(markBox);
        ui::paintIcon(p, markBox.adjusted(mark * 0.22, mark * 0.22, -mark * 0.22, -mark * 0.22),
                      ui::glyph::chatBubbles, Qt::white);
        if (!badge_.isEmpty())
            paintCountBadge(p, QPointF(box.right(), box.top() + 2), scaledHeight(16), badge_);
    }

private:
    QString name_;
    QString url_;
    QString badge_;
};

qint64 channelUnread(const QJsonObject& row) {
    return row.value(QStringLiteral("unreadCount")).toInteger(0);
}

}  // namespace

// Without a service from the caller the page takes the current session, which may be null too, so
// later code tests sync_ before use.
ChannelsPage::ChannelsPage(sync::SyncService* sync, QWidget* parent)
    : QWidget(parent), sync_(sync ? sync : currentSession()) {
    setObjectName(QStringLiteral("ChannelsPage"));
    states_ = contactListPage(
        this, QStringLiteral("频道"),
        contactEmptyState(ui::glyph::chatBubbles, QStringLiteral("暂无关注的频道")));
    states_->rowList()->setObjectName(QStringLiteral("channelList"));
    // loading_ starts out true, so this first call shows the busy state until a load has finished.
    showChannels();

    detachTask(loadChannels());
    if (sync_) {
        connect(sync_, &sync::SyncService::messageEvents, this, [this](const QJsonObject& frame) {
            const QString type = frame.value(QStringLiteral("type")).toString();
            if (type == QLatin1String("conversation_list_response") ||
                type == QLatin1String("conversation_updated"))
                detachTask(loadChannels());
        });
        connect(sync_, &sync::SyncService::initialSync, this,
                [this] { detachTask(loadChannels()); });
    }
}

ChannelsPage::~ChannelsPage() = default;

QString ChannelsPage::channelName(const QJsonObject& row) {
    const QJsonValue name = row.value(QStringLiteral("peerUserName"));
    return name.isString() ? name.toString() : QStringLiteral("未知频道");
}

QString ChannelsPage::unreadBadge(const QJsonObject& row) {
    const qint64 unread = channelUnread(row);
    return unread > 0 ? countBadgeText(unread) : QString();
}

QCoro::Task<void> ChannelsPage::loadChannels() {
    QPointer<ChannelsPage> self(this);
    QPointer<sync::SyncService> sync = sync_;
    if (!sync) co_return;
    // Counted after the null check, so a call without a service does not raise loadCount.
    ++loads_;
    try {
        const QList<store::Conversation> rows =
            co_await sync->db().conversations().getOfficialAccounts();
        if (!self) co_return;
        QJsonArray channels;
        for (const store::Conversation& c : rows) {
            // Absent optional fields become JSON null, which lets channelName tell a missing name
            // from an empty one. A missing unread count becomes 0.
            channels.append(QJsonObject{
                {QStringLiteral("id"), c.id},
                {QStringLiteral("type"), c.type ? QJsonValue(*c.type) : QJsonValue()},
                {QStringLiteral("peerUserName"), c.peerUserName && !c.peerUserName->isNull()
                                                     ? QJsonValue(*c.peerUserName)
                                                     : QJsonValue()},
                {QStringLiteral("peerUserAvatar"), c.peerUserAvatar && !c.peerUserAvatar->isNull()
                                                       ? QJsonValue(*c.peerUserAvatar)
                                                       : QJsonValue()},
                {QStringLiteral("lastMessageTime"),
                 c.lastMessageTime ? QJsonValue(*c.lastMessageTime) : QJsonValue()},
                {QStringLiteral("unreadCount"), c.unreadCount ? *c.unreadCount : 0},
            });
        }
        // Swapped in once the whole list is built, so a query that throws leaves the previous
        // channels in place.
        channels_ = channels;
    } catch (const std::exception& e) {
        logLine(QStringLiteral("[DB]"),
                QStringLiteral("Error loading official accounts: ") + QString::fromUtf8(e.what()));
        if (!self) co_return;
    }
    // Success and failure both arrive here. After a failed first load the page leaves the busy
    // state and shows the empty one.
    loading_ = false;
    showChannels();
}

void ChannelsPage::showChannels() {
    QList<QWidget*> rows;
    for (const QJsonValue& v : channels_) {
        const QJsonObject row = v.toObject();
        TappableRow* tile =
            avatarRow(new ChannelAvatar(channelName(row),
                                        row.value(QStringLiteral("peerUserAvatar")).toString(),
                                        unreadBadge(row)),
                      channelName(row), QStringLiteral("频道"), 2);
        tile->setObjectName(QStringLiteral("channelRow"));
        if (!unreadBadge(row).isEmpty())
            tile->setAccessibleText(channelName(row) + QStringLiteral("，") + unreadBadge(row) +
                                    QStringLiteral(" 条未读"));
        // The lambda keeps its own copy of the row, so a tap does not depend on channels_ still
        // holding the same list.
        connect(tile, &TappableRow::tapped, this, [this, row] { detachTask(openChannel(row)); });
        rows.append(tile);
    }
    states_->rowList()->setRows(rows, int(scaledWidth(64)));
    // A reload does not set loading_ back to true, so the old rows stay visible while newer ones
    // are fetched.
    states_->show(loading_              ? ListStates::busy
                  : channels_.isEmpty() ? ListStates::empty
                                        : ListStates::list);
    Q_EMIT channelsShown();
}

// The row is taken by value because the coroutine still reads it after a suspension, when a
// caller's object could be gone.
QCoro::Task<void> ChannelsPage::openChannel(QJsonObject row) {
    QPointer<ChannelsPage> self(this);
    QPointer<sync::SyncService> sync = sync_;
    const QString id = row.value(QStringLiteral("id")).toString();
    // The write is skipped when nothing is unread. A failed write is logged and the chat still
    // opens.
    if (channelUnread(row) > 0 && sync) {
        try {
            co_await sync->db().conversations().clearUnreadCount(id);
        } catch (const std::exception& e) {
            logLine(QStringLiteral("[DB]"),
                    QStringLiteral("unread clear failed: ") + QString::fromUtf8(e.what()));
        }
        if (!self) co_return;
    }
    ui::ChatRouteArgs args;
    args.conversation = QJsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("conversationId"), id},
        {QStringLiteral("name"), channelName(row)},
        {QStringLiteral("avatar"), row.value(QStringLiteral("peerUserAvatar")).toString()},
        {QStringLiteral("type"), 2},
    };
    // In the wide layout the coroutine ends here, without the reload that follows a pushed page.
    if (isWideLayout(this)) {
        args.inDetailPane = true;
        presentAdaptive(this, ui::createChatPage(args));
        co_return;
    }
    Navigator* navigator = Navigator::of(this);
    if (!navigator) co_return;
    QWidget* chat = ui::createChatPage(args);
    if (!chat) co_return;
    // Waits until the pushed chat gives its result, then reloads so the list reflects what changed
    // in the store meanwhile.
    co_await navigator->pushForResult(slideRoute(chat));
    if (self) co_await loadChannels();
}

}  // namespace zelvora::contacts
