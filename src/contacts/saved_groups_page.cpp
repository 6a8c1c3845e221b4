/*
 * Shows the saved groups of the local database as a list and opens the chat of a tapped one. The
 * constructor draws the page once in its busy state and starts the read; when the read ends, the
 * rows are stored as JSON objects and the list is rebuilt from them. A tap turns its row into a
 * chat route map and opens the chat beside the list or as a new page, depending on the width.
 */
#include "contacts/saved_groups_page.h"

#include <QVBoxLayout>
#include <cmath>

#include "contacts/contact_widgets.h"
#include "contacts/conversation_columns.h"
#include "platform/log.h"
#include "store/conversation_dao.h"
#include "store/database_service.h"
#include "sync/sync_service.h"
#include "ui/chat_page_factory.h"
#include "ui/icons/icon_set.h"
#include "ui/presentation.h"
#include "ui/tokens.h"
#include "ui/widgets/avatar_view.h"

namespace zelvora::contacts {
namespace {

QString groupColumnText(const QJsonObject& row, const char* column) {
    const QJsonValue v = row.value(QLatin1String(column));
    return v.isString() ? v.toString() : QString();
}

QString savedGroupName(const QJsonObject& row) {
    const QJsonValue name = row.value(QStringLiteral("group_name"));
    // Only a missing or non-text value gets the fallback; an empty stored name stays empty.
    return name.isString() ? name.toString() : QStringLiteral("群聊");
}

}  // namespace

SavedGroupsPage::SavedGroupsPage(sync::SyncService* sync, QWidget* parent)
    : QWidget(parent), sync_(sync ? sync : currentSession()) {
    setObjectName(QStringLiteral("SavedGroupsPage"));
    states_ =
        contactListPage(this, QStringLiteral("群聊"),
                        contactEmptyState(ui::glyph::groupAdd, QStringLiteral("暂无保存的群聊"),
                                          QStringLiteral("在群资料中点击\"保存到通讯录\"")));
    states_->rowList()->setObjectName(QStringLiteral("groupList"));
    // Drawn before the read starts, while loading_ is still true, so the page opens with the
    // spinner and not with the empty state.
    showGroups();
    detachTask(loadSavedGroups());
}

SavedGroupsPage::~SavedGroupsPage() = default;

QCoro::Task<void> SavedGroupsPage::loadSavedGroups() {
    QPointer<SavedGroupsPage> self(this);
    QPointer<sync::SyncService> sync = sync_;
    if (!sync) co_return;
    try {
        const QList<store::Conversation> rows =
            co_await sync->db().conversations().getSavedGroups();
        // The page may have been closed during the read; no member may be touched before this
        // test.
        if (!self) co_return;
        QJsonArray groups;
        for (const store::Conversation& c : rows) groups.append(conversationColumns(c));
        groups_ = groups;
    } catch (const std::exception& e) {
        // A failed read ends the spinner with what the page had.
        logLine(QStringLiteral("[DB]"),
                QStringLiteral("Error loading saved groups: ") + QString::fromUtf8(e.what()));
        if (!self) co_return;
    }
    // Reached after success and failure alike. After a failure groups_ is unchanged, so a first
    // read that fails ends in the empty state.
    loading_ = false;
    showGroups();
}

QJsonObject SavedGroupsPage::chatMapOf(const QJsonObject& row) {
    QJsonObject map{{QStringLiteral("id"), row.value(QStringLiteral("id"))},
                    {QStringLiteral("name"), savedGroupName(row)},
                    {QStringLiteral("avatar"), groupColumnText(row, "group_avatar")},
                    {QStringLiteral("type"), 1}};
    // Runs last because insert replaces the value under an existing key: a row with its own "type"
    // column overrides the 1 above.
    for (auto it = row.constBegin(); it != row.constEnd(); ++it) map.insert(it.key(), it.value());
    return map;
}

void SavedGroupsPage::openGroup(const QJsonObject& row) {
    ui::ChatRouteArgs args;
    args.conversation = chatMapOf(row);
    // The width is looked at on each tap, so a window resized since the page opened gets the
    // fitting presentation.
    if (isWideLayout(this)) {
        args.inDetailPane = true;
        presentAdaptive(this, ui::createChatPage(args));
    } else {
        pushSlidePage(this, ui::createChatPage(args));
    }
}

void SavedGroupsPage::showGroups() {
    QList<QWidget*> rows;
    const int side = int(std::lround(scaledWidth(48)));
    for (const QJsonValue& v : groups_) {
        const QJsonObject row = v.toObject();
        const QString name = savedGroupName(row);
        const qint64 members = row.value(QStringLiteral("member_count")).toInteger(0);
        TappableRow* tile = avatarRow(
            new ui::AvatarView(name, groupColumnText(row, "group_avatar"), side, AppRadius::r8()),
            name, QString::number(members) + QStringLiteral(" 人"), 2);
        tile->setObjectName(QStringLiteral("groupRow"));
        // The row is captured by value, so the tap does not depend on groups_, which a later load
        // replaces.
        connect(tile, &TappableRow::tapped, this, [this, row] { openGroup(row); });
        rows.append(tile);
    }
    states_->rowList()->setRows(rows, int(scaledWidth(76)));
    states_->show(loading_            ? ListStates::busy
                  : groups_.isEmpty() ? ListStates::empty
                                      : ListStates::list);
    Q_EMIT groupsShown();
}

}  // namespace zelvora::contacts
