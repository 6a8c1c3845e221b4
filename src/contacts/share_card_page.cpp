/*
 * Builds the page that sends a personal card into an existing chat. The constructor lays out the
 * preview and an empty target list, then starts reading the stored conversations; showTargets
 * rebuilds the list from them when the read ends. Tapping a target serialises the card, hands it
 * to the session's socket as a chat message, confirms with a toast and closes the page. The read
 * also fetches the user's own id, without which a tap does nothing.
 */
#include "contacts/share_card_page.h"

#include <QHBoxLayout>
#include <QJsonDocument>
#include <QLabel>
#include <QVBoxLayout>
#include <cmath>

#include "contacts/contact_widgets.h"
#include "contacts/conversation_columns.h"
#include "net/websocket_service.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "store/conversation_dao.h"
#include "store/database_service.h"
#include "sync/sync_service.h"
#include "ui/helpers.h"
#include "ui/icons/icon_set.h"
#include "ui/presentation.h"
#include "ui/toast.h"
#include "ui/tokens.h"
#include "ui/widgets/avatar_view.h"

namespace zelvora::contacts {
namespace {

// A JSON string literal of `text` (quotes and escapes included).
QString jsonStringLiteral(const QString& text) {
    // Qt's JSON writer takes whole documents, so the text is wrapped in an array and the two
    // brackets are cut off: the text a"b becomes ["a\"b"] and then "a\"b", quotes included.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// Looks under the stored column name first and then under its camelCase twin; an empty text counts
// as missing, so the second key still gets its chance.
QString shareColumn(const QJsonObject& row, const char* snake, const char* camel) {
    for (const char* key : {snake, camel}) {
        const QJsonValue v = row.value(QLatin1String(key));
        if (v.isString() && !v.toString().isEmpty()) return v.toString();
    }
    return {};
}

}  // namespace

QString ShareCard::contentJson() const {
    // Put together by hand because QJsonObject sorts its keys and would lose the order. Each text
    // must go through jsonStringLiteral, or a quote in a name would break the JSON.
    return QStringLiteral("{\"name\":") + jsonStringLiteral(name) +
           QStringLiteral(",\"avatarUrl\":") + jsonStringLiteral(avatarUrl) +
           QStringLiteral(",\"userId\":") + jsonStringLiteral(userId) +
           QStringLiteral(",\"username\":") + jsonStringLiteral(username) +
           QStringLiteral(",\"isGroup\":") +
           (isGroup ? QStringLiteral("true") : QStringLiteral("false")) + QLatin1Char('}');
}

ShareCardPage::ShareCardPage(ShareCard card, sync::SyncService* sync, QWidget* parent)
    : QWidget(parent), card_(std::move(card)), sync_(sync ? sync : currentSession()) {
    setObjectName(QStringLiteral("ShareCardPage"));
    RoundedPanel* panel = contactPageFrame(this, QStringLiteral("分享名片"));
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, int(AppSpacing::s16()), 0, int(AppSpacing::s8()));
    column->setSpacing(0);

    auto* previewRow = new QHBoxLayout;
    previewRow->setContentsMargins(int(AppSpacing::s16()), 0, int(AppSpacing::s16()),
                                   int(AppSpacing::s12()));
    previewRow->setSpacing(int(AppSpacing::s12()));
    auto* avatar = new ui::PersonAvatar(card_.name, card_.avatarUrl,
                                        int(std::lround(scaledWidth(40))), AppRadius::r8(), panel);
    avatar->setObjectName(QStringLiteral("cardAvatar"));
    // previewIsPlaceholder casts this pointer back to PersonAvatar without a check, so nothing of
    // another type may be stored in it.
    preview_ = avatar;
    previewRow->addWidget(avatar);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* name = new QLabel(card_.name, panel);
    name->setObjectName(QStringLiteral("cardName"));
    name->setFont(TextStyle{16, 600}.font());
    auto* kind = new QLabel(QStringLiteral("个人名片"), panel);
    kind->setObjectName(QStringLiteral("cardKind"));
    kind->setFont(TextStyle{12, 400}.font());
    QPalette kp = kind->palette();
    kp.setColor(QPalette::WindowText, QColor(0x8A, 0x91, 0x9C));
    kind->setPalette(kp);
    texts->addWidget(name);
    texts->addWidget(kind);
    previewRow->addLayout(texts, 1);
    column->addLayout(previewRow);
    column->addWidget(thinDivider(panel));
    auto* label = new QLabel(QStringLiteral("选择发送对象"), panel);
    label->setObjectName(QStringLiteral("targetsLabel"));
    label->setFont(TextStyle{13, 500}.font());
    label->setContentsMargins(int(AppSpacing::s16()), int(AppSpacing::s12()), 0,
                              int(AppSpacing::s4()));
    column->addWidget(label);
    states_ = new ListStates(
        contactEmptyState(ui::glyph::chatBubbles, QStringLiteral("暂无最近聊天")), panel);
    states_->rowList()->setObjectName(QStringLiteral("targetList"));
    column->addWidget(states_, 1);

    // Shows the busy state first; loadShareTargets calls it again once the rows are there.
    showTargets();
    detachTask(loadShareTargets());
}

ShareCardPage::~ShareCardPage() = default;

bool ShareCardPage::previewIsPlaceholder() const {
    // True for any state other than a shown image, so also while no picture has been set on the
    // avatar.
    return static_cast<ui::PersonAvatar*>(preview_)->showing() != ui::PersonAvatar::Showing::image;
}

QString ShareCardPage::targetName(const QJsonObject& conversation) {
    // Type 1 is a group; a missing or non-numeric type reads as 0 and is treated as a person. Both
    // branches end in a generic label, so a target row is not left without a name.
    if (conversation.value(QStringLiteral("type")).toInt(0) == 1) {
        const QString group = shareColumn(conversation, "group_name", "groupName");
        return group.isEmpty() ? QStringLiteral("群聊") : group;
    }
    const QString peer = shareColumn(conversation, "peer_user_name", "peerUserName");
    return peer.isEmpty() ? QStringLiteral("用户") : peer;
}

QCoro::Task<void> ShareCardPage::loadShareTargets() {
    QPointer<ShareCardPage> self(this);
    QPointer<sync::SyncService> sync = sync_;
    if (!sync) co_return;
    // Read before the first suspension, while the page certainly exists. shareCardTo refuses to
    // send until this holds a value.
    ownUserId_ = sync->prefs().getString(QStringLiteral("userId"));
    QJsonArray rows;
    try {
        const QList<store::Conversation> stored =
            co_await sync->db().conversations().getConversations();
        // Collected in a local, because the page may already be gone here; the members are written
        // only after the test of `self` below.
        for (const store::Conversation& c : stored) rows.append(conversationColumns(c));
    } catch (const std::exception& e) {
        // A failed read leaves `rows` empty, so the page leaves the busy state and shows that
        // there are no chats.
        logLine(QStringLiteral("[DB]"),
                QStringLiteral("share targets unreadable: ") + QString::fromUtf8(e.what()));
    }
    if (!self) co_return;
    conversations_ = rows;
    loading_ = false;
    showTargets();
}

void ShareCardPage::showTargets() {
    QList<QWidget*> rows;
    const int side = int(std::lround(scaledWidth(36)));
    for (const QJsonValue& v : conversations_) {
        const QJsonObject conversation = v.toObject();
        QWidget* avatar = nullptr;
        // Must test the type the same way as targetName, or a row could pair a group's name with a
        // person's avatar.
        if (conversation.value(QStringLiteral("type")).toInt(0) == 1) {
            avatar = new ui::AvatarView(targetName(conversation),
                                        shareColumn(conversation, "group_avatar", "groupAvatar"),
                                        side, AppRadius::r6());
        } else {
            avatar = new ui::PersonAvatar(
                targetName(conversation),
                shareColumn(conversation, "peer_user_avatar", "peerUserAvatar"), side,
                AppRadius::r6());
        }
        TappableRow* row = avatarRow(avatar, targetName(conversation), {});
        row->setObjectName(QStringLiteral("targetRow"));
        // The conversation is copied into the handler, so the tap sends to the chat this row was
        // built from even if conversations_ is replaced later.
        connect(row, &TappableRow::tapped, this,
                [this, conversation] { shareCardTo(conversation); });
        rows.append(row);
    }
    // The rows are handed over even while loading or empty; the call after it decides which of the
    // three states is visible.
    states_->rowList()->setRows(rows, int(scaledWidth(64)));
    states_->show(loading_                   ? ListStates::busy
                  : conversations_.isEmpty() ? ListStates::empty
                                             : ListStates::list);
    Q_EMIT targetsShown();
}

void ShareCardPage::shareCardTo(const QJsonObject& conversation) {
    const QJsonValue id = conversation.value(QStringLiteral("id"));
    // Nothing is sent, and the page stays open, when the row has no usable text id, the own id is
    // not known yet or the session has gone. sync_ is a QPointer and turns null when the service
    // is destroyed.
    if (!id.isString() || id.toString().isEmpty() || !ownUserId_ || !sync_) return;
    sync_->socket().sendChatMessage(id.toString(), card_.contentJson(), std::nullopt,
                                    kCardContentType);
    showToast(this, QStringLiteral("已分享「") + card_.name + QStringLiteral("」的名片"),
              ui::AppToastType::success);
    // Closing comes last, after the final use of the members, since the page is on its way out
    // from here on.
    closePage(this);
}

}  // namespace zelvora::contacts
