#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

#include "chat/selection/multi_select.h"

namespace zelvora {
class DatabaseService;
class WebSocketService;
namespace messaging {
class ChatMessageState;
}
namespace sync {
class SyncService;
}
}  // namespace zelvora

namespace zelvora::chat {

// What the multi-select bar does with the selection of the open chat:
// delete, forward one by one or merged, report the sender. Made by the chat
// page over its own multi-select; every action ends multi-select as
// the bar's actions do, and shows its toasts only while the page is there.
class SelectionActions : public QObject {
    Q_OBJECT
public:
    // The forward target picker; the chosen conversation row, or nothing.
    using PickerOpener =
        std::function<QCoro::Task<std::optional<QJsonObject>>(QString currentConversationId)>;
    // The report dialog; completes when it closes.
    using ReportOpener = std::function<QCoro::Task<void>(QString targetId, QString targetType)>;
    // Sends a new chat message (own client id, no reply, no mentions).
    using ChatSender =
        std::function<void(QString conversationId, QString content, int contentType)>;

    SelectionActions(sync::SyncService& sync, messaging::ChatMessageState& state,
                     SelectionAccess selection, QWidget* page, QObject* parent = nullptr);

    void setPickerOpener(PickerOpener opener) { openPicker_ = std::move(opener); }
    void setReportOpener(ReportOpener opener) { openReport_ = std::move(opener); }
    void setChatSender(ChatSender sender) { sendChat_ = std::move(sender); }

    // Selection order.
    [[nodiscard]] QStringList selectedIds() const;
    [[nodiscard]] QList<store::Message> selectedMessages() const;

    QCoro::Task<void> deleteSelected();
    QCoro::Task<void> forwardOneByOne();
    QCoro::Task<void> forwardMerged();
    QCoro::Task<void> reportSelected();

    // Removes a record the server never confirmed from this device alone:
    // its row in the list, its outbox row, its pending send and its timer.
    void removeUnconfirmed(const store::Message& record);

    // "网络连接失败，请检查网络后重试", shown when an action needs the socket
    // and there is none.
    static QString noConnectionText();

private:
    [[nodiscard]] bool hasConnection() const;
    void exitMultiSelect();
    QCoro::Task<void> forward(bool merged);
    void toast(const QString& text, int kind) const;

    QPointer<DatabaseService> db_;
    QPointer<messaging::ChatMessageState> state_;
    QPointer<WebSocketService> socket_;
    SelectionAccess selection_;
    QPointer<QWidget> page_;
    PickerOpener openPicker_;
    ReportOpener openReport_;
    ChatSender sendChat_;
};

}  // namespace zelvora::chat
