#include "groups/group_announcements_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTextBlock>
#include <QVBoxLayout>

#include "groups/group_avatar_face.h"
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
#include "ui/tokens.h"
#include "ui/widgets/icon_button.h"

namespace zelvora::groups {
namespace {

constexpr int kAnnouncementMaxChars = 500;
constexpr int kAnnouncementLines = 5;
constexpr int kFirstCards =
    1000;  // every card at once: cards added to a shown list lay it out again each time

int annPx(double n) {
    return qRound(scaledWidth(n));
}

std::optional<QString> announcementsUserId(const sync::SyncService& sync) {
    const std::optional<QJsonObject> user = sync.currentUser();
    if (!user) return std::nullopt;
    const QJsonValue id = user->value(QStringLiteral("id"));
    if (id.isString() && !id.toString().isEmpty()) return id.toString();
    if (id.isDouble()) return QString::number(id.toInteger());
    return std::nullopt;
}

class AnnouncementCard : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(paletteOf(this).card());
        p.drawRoundedRect(QRectF(rect()), scaledWidth(12), scaledWidth(12));
    }
};

// The publish dialog's field: at most 500 characters, five lines high.
class AnnouncementField : public QPlainTextEdit {
public:
    explicit AnnouncementField(QWidget* parent) : QPlainTextEdit(parent) {
        setObjectName(QStringLiteral("announcementField"));
        setAccessibleName(QStringLiteral("发布群公告"));
        setPlaceholderText(QStringLiteral("输入公告内容"));
        setTabChangesFocus(true);
        const int line = fontMetrics().lineSpacing();
        setFixedHeight(line * kAnnouncementLines + 16);
        connect(this, &QPlainTextEdit::textChanged, this, [this] {
            const QString text = toPlainText();
            if (text.size() <= kAnnouncementMaxChars) return;
            QSignalBlocker block(this);
            setPlainText(text.left(kAnnouncementMaxChars));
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

bool announcementsEditable(const QVariantMap& group, const std::optional<QString>& myId) {
    if (!myId || myId->isEmpty()) return false;
    bool can = ownerIdOf(group) == *myId || adminIdsOf(group).contains(*myId);
    const QVariant cached = group.value(QStringLiteral("_cached_members"));
    if (cached.typeId() == QMetaType::QVariantList) {
        for (const QVariant& m : cached.toList()) {
            if (m.typeId() != QMetaType::QVariantMap) continue;
            const QVariantMap member = m.toMap();
            const QVariant uid = member.value(QStringLiteral("userId"));
            if (uid.typeId() == QMetaType::QString && uid.toString() == *myId) {
                can = memberRoleOf(member) > 0;
                break;
            }
        }
    }
    return can;
}

GroupAnnouncementsPage::GroupAnnouncementsPage(sync::SyncService& sync,
                                               QSharedPointer<messaging::ChatConversation> group,
                                               QWidget* parent)
    : QWidget(parent),
      sync_(&sync),
      group_(group ? std::move(group) : messaging::ChatConversation::create({})) {
    setObjectName(QStringLiteral("GroupAnnouncementsPage"));
    setAccessibleName(QStringLiteral("群公告"));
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
    connect(back, &QAbstractButton::clicked, this, [this] { closePage(this); });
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
    add->setFixedSize(back->sizeHint().expandedTo(QSize(36, 36)));
    add->setVisible(canEdit_);
    add_ = add;
    connect(add, &QAbstractButton::clicked, this, &GroupAnnouncementsPage::publish);
    top->addWidget(add);
    column->addWidget(bar);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget;
    auto* bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(annPx(16), annPx(12), annPx(16), annPx(16));
    listBox_ = new QWidget(body);
    list_ = new QVBoxLayout(listBox_);
    list_->setContentsMargins(0, 0, 0, 0);
    list_->setSpacing(annPx(10));
    bodyColumn->addWidget(listBox_);
    emptyBox_ = new QWidget(body);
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
    bodyColumn->addWidget(emptyBox_, 1);
    bodyColumn->addStretch(0);
    scroll->setWidget(body);
    column->addWidget(scroll, 1);

    rebuildList();
    connect(&sync, &sync::SyncService::groupEvents, this, &GroupAnnouncementsPage::onGroupEvent);
}

void GroupAnnouncementsPage::rebuildList() {
    for (QWidget* card : std::as_const(cards_)) card->hide();
    for (QWidget* card : std::as_const(cards_)) card->deleteLater();
    cards_.clear();
    deletes_.clear();
    appendCards(0, int(announcements_.size()));
    emptyBox_->setVisible(announcements_.isEmpty());
    listBox_->setVisible(!announcements_.isEmpty());
}

void GroupAnnouncementsPage::appendCards(int from, int count) {
    const qint64 now = Clock::current().nowMs();
    const int end = std::min<int>(from + count, int(announcements_.size()));
    for (int i = from; i < end; ++i) {
        const QJsonObject& record = announcements_.at(i);
        auto* card = new AnnouncementCard(listBox_);
        card->setObjectName(QStringLiteral("announcementCard"));
        auto* v = new QVBoxLayout(card);
        v->setContentsMargins(annPx(14), annPx(12), annPx(14), annPx(14));
        v->setSpacing(annPx(8));
        auto* head = new QHBoxLayout;
        head->setSpacing(annPx(10));
        auto* avatar = new GroupAvatarFace(annPx(36), false, card);
        const QJsonValue avatarUrl = record.value(QStringLiteral("publisherAvatar"));
        if (avatarUrl.isString()) avatar->setSource(QString(), avatarUrl.toString());
        head->addWidget(avatar);
        auto* who = new QVBoxLayout;
        who->setSpacing(2);
        const QJsonValue publisher = record.value(QStringLiteral("publisherName"));
        const QString name = publisher.isString() ? publisher.toString() : QStringLiteral("管理员");
        auto* nameLabel = new QLabel(name, card);
        nameLabel->setObjectName(QStringLiteral("publisher"));
        nameLabel->setTextFormat(Qt::PlainText);
        nameLabel->setFont(textStyle28().withWeight(600).font());
        who->addWidget(nameLabel);
        const QString time =
            formatAnnouncementTime(record.value(QStringLiteral("publishedAt")), now);
        if (!time.isEmpty()) {
            auto* timeLabel = new QLabel(time, card);
            timeLabel->setObjectName(QStringLiteral("time"));
            timeLabel->setTextFormat(Qt::PlainText);
            timeLabel->setFont(textStyle22().font());
            QPalette grey = timeLabel->palette();
            grey.setColor(QPalette::WindowText, paletteOf(this).textSecondary());
            timeLabel->setPalette(grey);
            who->addWidget(timeLabel);
        }
        head->addLayout(who, 1);
        const QJsonValue idValue = record.value(QStringLiteral("id"));
        const QString id = idValue.isString()   ? idValue.toString()
                           : idValue.isDouble() ? QString::number(idValue.toInteger())
                                                : QString();
        QAbstractButton* remove = nullptr;
        if (canEdit_ && !id.isEmpty() && id != QLatin1String("legacy")) {
            auto* button = new QPushButton(QStringLiteral("删除"), card);
            button->setObjectName(QStringLiteral("deleteButton"));
            button->setAccessibleName(QStringLiteral("删除公告"));
            button->setFlat(true);
            button->setCursor(Qt::PointingHandCursor);
            QPalette red = button->palette();
            red.setColor(QPalette::ButtonText, groupDangerRed());
            button->setPalette(red);
            connect(button, &QAbstractButton::clicked, this, [this, id] { confirmDelete(id); });
            head->addWidget(button, 0, Qt::AlignTop);
            remove = button;
        }
        v->addLayout(head);
        const QJsonValue content = record.value(QStringLiteral("content"));
        auto* text = new QLabel(content.isString() ? content.toString() : QString(), card);
        text->setObjectName(QStringLiteral("content"));
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        text->setFont(textStyle28().font());
        text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        v->addWidget(text);
        list_->addWidget(card);
        cards_.append(card);
        deletes_.append(remove);
    }
}

void GroupAnnouncementsPage::publish() {
    auto* dialog = new AnnouncementDialog;
    auto* layer = new ui::ModalLayer(dialog);
    layer->setObjectName(QStringLiteral("AnnouncementLayer"));
    layer->setBarrierDismissible(false);
    layer->setEscapeDismissible(true);
    QPointer<GroupAnnouncementsPage> self(this);
    connect(dialog, &ui::AlertCard::answered, layer, [layer, dialog, self](bool ok) {
        if (layer->isClosed()) return;
        const QString input = dialog->field()->toPlainText();
        layer->close(ok);
        if (ok && self) self->sendAnnouncement(input);
    });
    [[maybe_unused]] auto shown = ui::showModal(this, layer);
    dialog->field()->setFocus(Qt::OtherFocusReason);
}

void GroupAnnouncementsPage::sendAnnouncement(const QString& input) {
    const QString stripped = stripHtmlTags(input);
    if (stripped.trimmed().isEmpty()) return;
    GroupSocket(sync_ ? &sync_->socket() : nullptr)
        .sendSetAnnouncement(groupIdOf(group_->values()), stripped);
}

void GroupAnnouncementsPage::confirmDelete(const QString& announcementId) {
    QPointer<GroupAnnouncementsPage> self(this);
    [](QPointer<GroupAnnouncementsPage> self, QString id) -> QCoro::Task<void> {
        const bool confirmed = co_await ui::showAlert(
            self, QStringLiteral("删除公告"), QStringLiteral("确定要删除这条公告吗？"),
            QStringLiteral("取消"), QStringLiteral("删除"), true);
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
    const QString theirs = cid.isString()   ? cid.toString()
                           : cid.isDouble() ? QString::number(cid.toInteger())
                                            : QString();
    if (own.isEmpty() || theirs != own) return;
    const QJsonValue text = data.value(QStringLiteral("announcement"));
    if (!text.isString()) return;
    announcements_ = parseAnnouncements(text.toString());
    rebuildList();
    group_->setValue(QStringLiteral("announcement"), text.toString());
}

}  // namespace zelvora::groups
