/*
 * Shows a group's announcements as a card list, or a placeholder when there are none, and lets
 * members with the right role publish and delete. The records are parsed from the conversation's
 * stored "announcement" text. Publishing and deleting only send a request over the group socket
 * and leave the records alone. The list changes when a matching event reaches onGroupEvent, which
 * parses the new text, refills the list and stores the text back in the conversation.
 */
#include "groups/group_announcements_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextBlock>
#include <QVBoxLayout>

#include "groups/group_announcement_list.h"
#include "groups/group_socket.h"
#include "groups/group_tiles.h"
#include "groups/group_values.h"
#include "messaging/chat_conversation.h"
#include "platform/clock.h"
#include "platform/html_tags.h"
#include "sync/sync_service.h"
#include "ui/alert_dialog.h"
#include "ui/modal_layer.h"
#include "ui/presentation.h"
#include "ui/toast.h"
#include "ui/tokens.h"
#include "ui/widgets/icon_button.h"

namespace zelvora::groups {
namespace {

// Counted in UTF-16 units, as QString::size() does, so a character outside the basic plane uses
// two.
constexpr int kAnnouncementMaxChars = 500;
constexpr int kAnnouncementLines = 5;

int annPx(double n) {
    return qRound(scaledWidth(n));
}

// The user id as text, whether the record holds a string or a number: 42 becomes "42", so it can
// be compared with string member ids. Gives nullopt when nobody is signed in or the id is empty or
// of another type.
std::optional<QString> announcementsUserId(const sync::SyncService& sync) {
    const std::optional<QJsonObject> user = sync.currentUser();
    if (!user) return std::nullopt;
    const QJsonValue id = user->value(QStringLiteral("id"));
    if (id.isString() && !id.toString().isEmpty()) return id.toString();
    if (id.isDouble()) return QString::number(id.toInteger());
    return std::nullopt;
}

// The publish dialog's field: at most 500 characters, five lines high.
class AnnouncementField : public QPlainTextEdit {
public:
    explicit AnnouncementField(QWidget* parent) : QPlainTextEdit(parent) {
        setObjectName(QStringLiteral("announcementField"));
        setAccessibleName(QStringLiteral("发布群公告"));
        setPlaceholderText(QStringLiteral("输入公告内容"));
        // Tab leaves the field instead of typing a tab, which the dialog's tab order relies on.
        setTabChangesFocus(true);
        const int line = fontMetrics().lineSpacing();
        // With a line spacing of 20 the field is 20 * 5 + 16 = 116 pixels high.
        setFixedHeight(line * kAnnouncementLines + 16);
        connect(this, &QPlainTextEdit::textChanged, this, [this] {
            const QString text = toPlainText();
            if (text.size() <= kAnnouncementMaxChars) return;
            // setPlainText() emits textChanged again; blocking it keeps this handler from
            // re-entering itself.
            QSignalBlocker block(this);
            setPlainText(text.left(kAnnouncementMaxChars));
            // Replacing the text puts the cursor at the start, so it is moved to the end. A paste
            // that brings the text to 600 units keeps the first 500.
            moveCursor(QTextCursor::End);
        });
    }
};

class AnnouncementDialog : public ui::AlertCard {
public:
    AnnouncementDialog()
        : ui::AlertCard(320, QStringLiteral("发布群公告"), QStringLiteral("取消"),
                        QStringLiteral("确定"), false, nullptr) {
        setObjectName(QStringLiteral("AnnouncementDialog"));
        body()->setContentsMargins(16, 20, 16, 14);
        field_ = new AnnouncementField(this);
        body()->addWidget(field_);
        setTabOrder(field_, cancelButton());
        setTabOrder(cancelButton(), confirmButton());
    }
    QPlainTextEdit* field() const { return field_; }

private:
    QPlainTextEdit* field_;
};

}  // namespace

// The owner and the admins may edit, but the user's own entry in the cached member list overrides
// that either way: an id among the admins whose cached role is 0 gets false. Without a cached list
// or a matching entry, the owner and admin result stands.
bool announcementsEditable(const QVariantMap& group, const std::optional<QString>& myId) {
    if (!myId || myId->isEmpty()) return false;
    bool can = ownerIdOf(group) == *myId || adminIdsOf(group).contains(*myId);
    const QVariant cached = group.value(QStringLiteral("_cached_members"));
    if (cached.typeId() == QMetaType::QVariantList) {
        for (const QVariant& m : cached.toList()) {
            if (m.typeId() != QMetaType::QVariantMap) continue;
            const QVariantMap member = m.toMap();
            const QVariant uid = member.value(QStringLiteral("userId"));
            // Only a string userId can match, and the first match decides.
            if (uid.typeId() == QMetaType::QString && uid.toString() == *myId) {
                can = memberRoleOf(member) > 0;
                break;
            }
        }
    }
    return can;
}

// A null group is replaced by an empty conversation, so the other methods use group_ without a
// null check.
GroupAnnouncementsPage::GroupAnnouncementsPage(sync::SyncService& sync,
                                               QSharedPointer<messaging::ChatConversation> group,
                                               QWidget* parent)
    : QWidget(parent),
      sync_(&sync),
      group_(group ? std::move(group) : messaging::ChatConversation::create({})) {
    setObjectName(QStringLiteral("GroupAnnouncementsPage"));
    setAccessibleName(QStringLiteral("群公告"));
    // A plain child widget doesn't paint its Window colour unless this is set, so the palette
    // below depends on it.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, paletteOf(this).background());
    setPalette(pal);

    const QVariant text = group_->value(QStringLiteral("announcement"));
    announcements_ =
        parseAnnouncements(text.typeId() == QMetaType::QString ? text.toString() : QString());
    canEdit_ = announcementsEditable(group_->values(), announcementsUserId(sync));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new QWidget(this);
    bar->setFixedHeight(qRound(scaledHeight(56)));
    auto* top = new QHBoxLayout(bar);
    top->setContentsMargins(annPx(8), 0, annPx(12), 0);
    auto* back = ui::backButton(bar, paletteOf(this).textPrimary());
    back_ = back;
    connect(back, &QAbstractButton::clicked, this, [this] { closeOwnPage(this); });
    top->addWidget(back);
    auto* title = new QLabel(QStringLiteral("群公告"), bar);
    title->setObjectName(QStringLiteral("title"));
    title->setFont(textStyle34Semibold().font());
    top->addWidget(title, 1, Qt::AlignCenter);
    auto* add = new QPushButton(QStringLiteral("+"), bar);
    add->setObjectName(QStringLiteral("publishButton"));
    add->setAccessibleName(QStringLiteral("发布群公告"));
    add->setFlat(true);
    add->setCursor(Qt::PointingHandCursor);
    add->setFont(textStyle40Medium().font());
    // The back button's size hint, but at least 36 each way: a hint of 24 x 40 gives 36 x 40.
    add->setFixedSize(back->sizeHint().expandedTo(QSize(36, 36)));
    add->setVisible(canEdit_);
    add_ = add;
    connect(add, &QAbstractButton::clicked, this, &GroupAnnouncementsPage::publish);
    top->addWidget(add);
    column->addWidget(bar);

    listView_ = new AnnouncementListView(this);
    connect(listView_, &AnnouncementListView::deleteRequested, this,
            &GroupAnnouncementsPage::deleteRow);
    connect(listView_, &AnnouncementListView::copied, this,
            [this] { showToast(this, QStringLiteral("已复制")); });
    column->addWidget(listView_, 1);
    emptyBox_ = new QWidget(this);
    auto* emptyColumn = new QVBoxLayout(emptyBox_);
    auto* icon = new QLabel(QStringLiteral("📄"), emptyBox_);
    icon->setAlignment(Qt::AlignCenter);
    QFont big = icon->font();
    big.setPixelSize(annPx(48));
    icon->setFont(big);
    emptyColumn->addStretch(1);
    emptyColumn->addWidget(icon);
    empty_ = new QLabel(QStringLiteral("暂无群公告"), emptyBox_);
    empty_->setObjectName(QStringLiteral("emptyText"));
    empty_->setAlignment(Qt::AlignCenter);
    QPalette grey = empty_->palette();
    grey.setColor(QPalette::WindowText, paletteOf(this).textSecondary());
    empty_->setPalette(grey);
    emptyColumn->addWidget(empty_);
    emptyColumn->addStretch(1);
    // The list and this box have the same stretch, and rebuildList() shows just one of them, so
    // that one fills the space under the bar.
    column->addWidget(emptyBox_, 1);

    // Needs the list and the empty box to exist already, as it fills one and toggles both.
    rebuildList();
    connect(&sync, &sync::SyncService::groupEvents, this, &GroupAnnouncementsPage::onGroupEvent);
}

void GroupAnnouncementsPage::rebuildList() {
    listView_->listModel()->setRecords(announcements_, canEdit_, Clock::current().nowMs());
    emptyBox_->setVisible(announcements_.isEmpty());
    listView_->setVisible(!announcements_.isEmpty());
}

// Turns the row into an id at once, because a row number may mean another record if an event
// refills the list while the question is open. An unknown row or one that isn't deletable is
// ignored.
void GroupAnnouncementsPage::deleteRow(int row) {
    const AnnouncementRow* record = listView_->listModel()->rowAt(row);
    if (record && record->deletable) confirmDelete(record->id);
}

void GroupAnnouncementsPage::publish() {
    auto* dialog = new AnnouncementDialog;
    auto* layer = new ui::ModalLayer(dialog);
    layer->setObjectName(QStringLiteral("AnnouncementLayer"));
    layer->setBarrierDismissible(false);
    layer->setEscapeDismissible(true);
    // The page may be destroyed while the dialog is open; the pointer then reads null and nothing
    // is sent.
    QPointer<GroupAnnouncementsPage> self(this);
    connect(dialog, &ui::AlertCard::answered, layer, [layer, dialog, self](bool ok) {
        if (layer->isClosed()) return;
        // Read before the layer closes, so the text doesn't depend on the dialog outliving
        // close().
        const QString input = dialog->field()->toPlainText();
        layer->close(ok);
        if (ok && self) self->sendAnnouncement(input);
    });
    [[maybe_unused]] auto shown = ui::showModal(this, layer);
    dialog->field()->setFocus(Qt::OtherFocusReason);
}

// The emptiness check runs on the stripped text, so input of only tags and spaces sends nothing.
// Trimming serves the check alone; outer spaces are still sent.
void GroupAnnouncementsPage::sendAnnouncement(const QString& input) {
    const QString stripped = stripHtmlTags(input);
    if (stripped.trimmed().isEmpty()) return;
    GroupSocket(sync_ ? &sync_->socket() : nullptr)
        .sendSetAnnouncement(groupIdOf(group_->values()), stripped);
}

void GroupAnnouncementsPage::confirmDelete(const QString& announcementId) {
    QPointer<GroupAnnouncementsPage> self(this);
    // The page pointer and id are parameters, not captures: a coroutine keeps copies of its
    // parameters across co_await, while captures would die with this temporary lambda. The copied
    // id also outlives the model row it came from.
    [](QPointer<GroupAnnouncementsPage> self, QString id) -> QCoro::Task<void> {
        const bool confirmed = co_await ui::showAlert(
            self, QStringLiteral("删除公告"), QStringLiteral("确定要删除这条公告吗？"),
            QStringLiteral("取消"), QStringLiteral("删除"), true);
        // The page may have gone during the wait, so self is tested before anything is read
        // through it.
        if (!confirmed || !self || !self->sync_) co_return;
        GroupSocket(&self->sync_->socket())
            .sendDeleteAnnouncement(groupIdOf(self->group_->values()), id);
    }(self, announcementId);
}

void GroupAnnouncementsPage::onGroupEvent(const QJsonObject& frame) {
    const QString type = frame.value(QStringLiteral("type")).toString();
    if (type != QLatin1String("group_announcement_updated") &&
        type != QLatin1String("group_info_updated"))
        return;
    const QJsonValue dataValue = frame.value(QStringLiteral("data"));
    if (!dataValue.isObject()) return;
    const QJsonObject data = dataValue.toObject();
    const QJsonValue cid = data.value(QStringLiteral("conversationId"));
    const QString own = groupIdOf(group_->values());
    // A numeric id is turned into text to compare with the group's: 42 matches "42". Other types
    // give an empty string.
    const QString theirs = cid.isString()   ? cid.toString()
                           : cid.isDouble() ? QString::number(cid.toInteger())
                                            : QString();
    // Without the empty check, a group with no id would accept an event that carries none.
    if (own.isEmpty() || theirs != own) return;
    const QJsonValue text = data.value(QStringLiteral("announcement"));
    // An event without announcement text leaves the current list as it is.
    if (!text.isString()) return;
    announcements_ = parseAnnouncements(text.toString());
    rebuildList();
    // The constructor reads this same key, so a page opened later on this conversation starts from
    // the new text.
    group_->setValue(QStringLiteral("announcement"), text.toString());
}

}  // namespace zelvora::groups
