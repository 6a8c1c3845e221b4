/*
 * Fills the chat page's extension hooks with functions that build the pinned bar and the
 * multi-select bar and open the forward picker and the report dialog. Installing creates no
 * widgets; each hook does its work when it is called with a page, using that page's chat state and
 * sync service. Callbacks that stay behind hold the page through a guarded pointer, so they do
 * nothing or return an empty result once it is gone.
 */
#include "chat/selection/chat_selection_install.h"

#include "chat/list/message_list_view.h"
#include "chat/page/chat_page.h"
#include "chat/page/chat_page_extensions.h"
#include "chat/selection/forward_picker_page.h"
#include "chat/selection/multi_select_bar.h"
#include "chat/selection/pinned_messages_area.h"
#include "chat/selection/report_dialog.h"
#include "chat/selection/selection_actions.h"
#include "sync/sync_service.h"

namespace zelvora::chat {

namespace {
// The parameters are taken by value because the coroutine can outlive its caller's variables while
// it waits for the picker. Without a page or sync service it ends with no choice.
QCoro::Task<std::optional<QJsonObject>> pickTarget(QPointer<ChatPage> page,
                                                   QString currentConversationId) {
    sync::SyncService* sync = page ? page->syncService() : nullptr;
    if (!sync) co_return std::nullopt;
    std::optional<QString> current;
    // An empty id is passed on as "no current conversation", not as a conversation with an empty
    // id.
    if (!currentConversationId.isEmpty()) current = currentConversationId;
    std::optional<QJsonObject> chosen;
    chosen = co_await openForwardPickerPage(sync->db(), current);
    co_return chosen;
}

QCoro::Task<void> report(QPointer<ChatPage> page, QString targetId, QString targetType) {
    sync::SyncService* sync = page ? page->syncService() : nullptr;
    if (!sync) co_return;
    co_await showReportDialog(page, targetId, targetType, sync->api());
}
}  // namespace

void installChatSelection() {
    ChatPageExtensions& ext = chatPageExtensions();
    ext.pinnedBar = [](ChatPage& page) -> QWidget* {
        // The area is built on a reference to the chat state, so without one there is no bar.
        if (!page.chatState()) return nullptr;
        QPointer<ChatPage> guard(&page);
        auto* area = new PinnedMessagesArea(*page.chatState(), [guard](const QVariantMap& item) {
            if (guard) guard->listView()->jumpToPinnedMessage(item);
        });
        area->setOnUnpin([guard](const QString& messageId) {
            if (guard) guard->onUnpin(messageId);
        });
        return area;
    };
    ext.multiSelectBar = [](ChatPage& page) -> QWidget* {
        sync::SyncService* sync = page.syncService();
        if (!sync || !page.chatState()) return nullptr;
        QPointer<ChatPage> guard(&page);
        SelectionAccess access;
        access.selectedIds = [guard] { return guard ? guard->selectionOrder() : QStringList(); };
        access.exitMultiSelect = [guard] {
            if (guard) guard->exitMultiSelect();
        };
        auto* actions = new SelectionActions(*sync, *page.chatState(), std::move(access), &page);
        actions->setPickerOpener([guard](QString current) { return pickTarget(guard, current); });
        actions->setReportOpener(
            [guard](QString id, QString type) { return report(guard, id, type); });
        auto* bar = new MultiSelectBar(*actions);
        // The bar uses these actions by reference, so they move from the page to the bar and are
        // deleted along with it.
        actions->setParent(bar);
        // With the bar as the receiver, Qt drops the connection when either side is destroyed.
        QObject::connect(&page, &ChatPage::selectionChanged, bar, &MultiSelectBar::refresh);
        return bar;
    };
    ext.forwardPicker = [](ChatPage& page, QString sourceConversationId) {
        return pickTarget(QPointer<ChatPage>(&page), sourceConversationId);
    };
    ext.reportDialog = [](ChatPage& page, QString targetId, QString kind) {
        return report(QPointer<ChatPage>(&page), targetId, kind);
    };
}

}  // namespace zelvora::chat
