#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QSharedPointer>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <optional>

class QWidget;

namespace zelvora::messaging {
class ChatConversation;
}

namespace zelvora::chat {

class ChatPage;

// What the chat page's features add to every chat page. Each feature fills
// its own entries at start-up; an empty entry leaves its slot empty, except
// the settings page, which every chat has (see ChatPageLinks).
struct ChatPageExtensions {
    // The pinned messages bar between the banner and the list, made once per
    // page as it opens.
    std::function<QWidget*(ChatPage& page)> pinnedBar;
    // The bar that takes the composer's place in multi-select, made each time
    // multi-select starts and dropped when it ends.
    std::function<QWidget*(ChatPage& page)> multiSelectBar;
    // The settings page of a one-to-one or official-account chat.
    std::function<QWidget*(ChatPage& page)> chatSettings;
    // The forward-target picker: the chosen conversation map, or nothing.
    std::function<QCoro::Task<std::optional<QJsonObject>>(ChatPage& page,
                                                          QString sourceConversationId)>
        forwardPicker;
    // The report dialog for a "USER" or "MESSAGE" target.
    std::function<QCoro::Task<void>(ChatPage& page, QString targetId, QString kind)> reportDialog;
};

// The pages the chat page opens that other subsystems own, installed at
// start-up. A page of an entry nothing installed does not open: it is reported
// as a wiring fault (ui::missingPageLink) and nullptr comes back.
struct ChatPageLinks {
    // Both group pages are handed the chat page's own conversation object: what
    // they write into it, the header and the banner hear.
    std::function<QWidget*(QSharedPointer<messaging::ChatConversation> conversation, bool flag)>
        groupSettings;
    std::function<QWidget*(QSharedPointer<messaging::ChatConversation> conversation)>
        groupAnnouncements;
};

[[nodiscard]] ChatPageExtensions& chatPageExtensions();
[[nodiscard]] ChatPageLinks& chatPageLinks();

// The pages the links open (a user's home page through render's page
// factories), or nullptr.
[[nodiscard]] QWidget* createUserHomePage(const QString& userId);
[[nodiscard]] QWidget* createGroupSettingsPage(
    QSharedPointer<messaging::ChatConversation> conversation, bool flag);
[[nodiscard]] QWidget* createGroupAnnouncementsPage(
    QSharedPointer<messaging::ChatConversation> conversation);

}  // namespace zelvora::chat
