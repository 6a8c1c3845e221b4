#pragma once

#include <QJsonObject>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

namespace zelvora {
class DetailPaneStack;
}

namespace zelvora::ui {

// What every opener of a conversation hands the chat page: the conversation
// map ("id", "name", "avatar", "type" and, when known, "peerUserId",
// "peerUserName", "peerUserAvatar", "groupName", "groupAvatar", "groupRemark",
// "muteAll", "blockLinks", "announcement"), the sequence number to open at
// (none from notifications, banners and pushes) and whether the page lives in
// the detail pane.
struct ChatRouteArgs {
    QJsonObject conversation;
    std::optional<qint64> targetSeqId;
    bool inDetailPane = false;

    // "conversationId", else "id" (numbers as their decimal text).
    [[nodiscard]] QString conversationId() const;
};

// The one way conversations and chat pages meet: the chat page's folder
// installs its factory at start-up; the conversation list, notifications,
// banners, deep links and contact cards only call createChatPage() or the
// openers below.
using ChatPageFactory = std::function<QWidget*(const ChatRouteArgs& args)>;
void setChatPageFactory(ChatPageFactory factory);  // empty: nothing installed

// A new chat page for `args`, carrying the view key "chat_" + id; nullptr when
// the factory makes none (signed out) or nothing installed one, which is
// reported as a wiring fault (ui::missingPageLink). Callers open nothing then.
[[nodiscard]] QWidget* createChatPage(const ChatRouteArgs& args);

// View keys: a page opened into the detail pane under the key of the page the
// pane already shows is not opened again, so that page keeps its state.
[[nodiscard]] QString chatViewKey(const QString& conversationId);
void setViewKey(QWidget* page, const QString& key);
[[nodiscard]] QString viewKeyOf(const QWidget* page);

// Makes the conversation the only page of `stack`: the shown page stays (with
// its state) when it already is that conversation's, otherwise a fresh chat
// page replaces every page.
void showChatInPane(DetailPaneStack* stack, ChatRouteArgs args);
// From a page: into the detail pane of the home layout around `context`,
// otherwise pushed with slideRoute on the nearest navigator.
void openChatPage(QWidget* context, ChatRouteArgs args);
// From a service without a context (banner, notification tap, deep link):
// into the mounted home layout's detail pane, otherwise pushed with
// slideRoute on the root navigator.
void openChatFromService(ChatRouteArgs args);

}  // namespace zelvora::ui
