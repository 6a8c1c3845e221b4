#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <optional>

class QWidget;

namespace zelvora::chat {

class ChatPage;

// What the chat page's features add to every chat page. Each feature fills
// its own entries at start-up; an empty entry leaves its slot empty (or the
// placeholder page in its place).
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

// The pages the chat page opens that other subsystems own; an empty entry
// opens a placeholder page.
struct ChatPageLinks {
    std::function<QWidget*(const QString& userId)> userHome;
    std::function<QWidget*(const QVariantMap& conversation, bool flag)> groupSettings;
    std::function<QWidget*(const QVariantMap& conversation)> groupAnnouncements;
};

[[nodiscard]] ChatPageExtensions& chatPageExtensions();
[[nodiscard]] ChatPageLinks& chatPageLinks();

// The pages a link opens, or their placeholders.
[[nodiscard]] QWidget* createUserHomePage(const QString& userId);
[[nodiscard]] QWidget* createGroupSettingsPage(const QVariantMap& conversation, bool flag);
[[nodiscard]] QWidget* createGroupAnnouncementsPage(const QVariantMap& conversation);

}  // namespace zelvora::chat
