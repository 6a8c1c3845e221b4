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
    // Both group pages are handed the chat page's own conversation object: what
    // they write into it, the header and the banner hear.
    std::function<QWidget*(QSharedPointer<messaging::ChatConversation> conversation, bool flag)>
        groupSettings;
    std::function<QWidget*(QSharedPointer<messaging::ChatConversation> conversation)>
        groupAnnouncements;
    // A stand-in page with a way back, for the pages above until they exist.
    std::function<QWidget*(const QString& title, const QStringList& lines)> placeholder;
};

[[nodiscard]] ChatPageExtensions& chatPageExtensions();
[[nodiscard]] ChatPageLinks& chatPageLinks();

// The pages a link opens, or their placeholders.
[[nodiscard]] QWidget* createUserHomePage(const QString& userId);
[[nodiscard]] QWidget* createGroupSettingsPage(
    QSharedPointer<messaging::ChatConversation> conversation, bool flag);
[[nodiscard]] QWidget* createGroupAnnouncementsPage(
    QSharedPointer<messaging::ChatConversation> conversation);
[[nodiscard]] QWidget* createPlaceholderPage(const QString& title, const QStringList& lines);

}  // namespace zelvora::chat
