/*
 * Turns a stored conversation row into the JSON a chat page is opened with, and puts that page on
 * screen. chatRouteArguments() only converts; openChatPage() prefers an active detail pane and
 * turns to the navigator when there is none.
 */
#include "app/chat_opener.h"

#include "ui/chat_page_factory.h"
#include "ui/navigator.h"
#include "ui/presentation.h"

namespace zelvora {

namespace {
// A carried text that is not NULL in the table.
bool present(const std::optional<QString>& v) {
    // Null and empty differ here: an empty text passes, a null one does not.
    return v && !v->isNull();
}
QString textOf(const std::optional<QString>& v) {
    return present(v) ? *v : QString(QLatin1String(""));
}
void putText(QJsonObject& o, const char* key, const std::optional<QString>& v) {
    // The key is left out for a missing value, so a reader can tell it from an empty text.
    if (present(v)) o.insert(QLatin1String(key), *v);
}
}  // namespace

QJsonObject chatRouteArguments(const QString& conversationId, const store::Conversation& row) {
    // A row without a type counts as 0 and takes the peer branch below; type 1 takes the group
    // branch.
    const int type = row.type.value_or(0);
    QJsonObject args;
    args.insert(QStringLiteral("id"), conversationId);
    if (type == 1) {
        args.insert(QStringLiteral("name"),
                    present(row.groupRemark) ? *row.groupRemark : textOf(row.groupName));
        args.insert(QStringLiteral("avatar"), textOf(row.groupAvatar));
    } else {
        args.insert(QStringLiteral("name"), textOf(row.peerUserName));
        args.insert(QStringLiteral("avatar"), textOf(row.peerUserAvatar));
    }
    args.insert(QStringLiteral("type"), type);
    putText(args, "peerUserId", row.peerUserId);
    putText(args, "peerUserName", row.peerUserName);
    putText(args, "peerUserAvatar", row.peerUserAvatar);
    putText(args, "groupName", row.groupName);
    putText(args, "groupAvatar", row.groupAvatar);
    putText(args, "groupRemark", row.groupRemark);
    args.insert(QStringLiteral("muteAll"), row.muteAll.value_or(false));
    args.insert(QStringLiteral("blockLinks"), row.blockLinks.value_or(false));
    putText(args, "announcement", row.announcement);
    return args;
}

QWidget* openChatPage(NavigatorKey& key, const QJsonObject& arguments, bool popToFirstRoute) {
    ui::ChatRouteArgs args;
    args.conversation = arguments;
    if (DetailPaneStack* stack = activeDetailPaneStack()) {
        ui::showChatInPane(stack, args);
        QWidget* shown = stack->top();
        // The page on top is returned only if its view key belongs to the requested conversation,
        // so a caller never gets some other page that the pane kept.
        return ui::viewKeyOf(shown) == ui::chatViewKey(args.conversationId()) ? shown : nullptr;
    }
    Navigator* navigator = key.navigator();
    if (!navigator) return nullptr;
    // The page is built before anything is popped, so the current stack stays as it is when the
    // factory yields none.
    QWidget* page = ui::createChatPage(args);
    if (!page) return nullptr;
    if (popToFirstRoute) navigator->popUntil([](int index, QWidget*) { return index == 0; });
    navigator->push(slideRoute(page));
    return page;
}

}  // namespace zelvora
