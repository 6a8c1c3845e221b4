/*
 * Builds the form for a new group, sends the request and moves on to the new chat when the server
 * confirms it. The friends given at construction fill the pick model, whose selection feeds both
 * the button's count and the request. create() checks the input, sends and marks the page busy;
 * the success frame comes back through the group creation listener to onCreateGroupSuccess(),
 * which closes the page and opens the chat. The busy flag and its timer tie the two halves
 * together, so an unanswered request blocks the button for a limited time.
 */
#include "groups/create_group_page.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "contacts/group_creation_listener.h"
#include "groups/group_membership_frames.h"
#include "groups/group_page_bar.h"
#include "groups/group_pick_list.h"
#include "platform/clock.h"
#include "sync/sync_service.h"
#include "ui/chat_page_factory.h"
#include "ui/navigator.h"
#include "ui/presentation.h"
#include "ui/toast.h"
#include "ui/tokens.h"
#include "ui/widgets/rounded_field.h"

namespace zelvora::groups {

CreateGroupPage::CreateGroupPage(sync::SyncService& sync, const QVariantList& friends,
                                 QWidget* parent)
    : QWidget(parent), sync_(&sync) {
    setObjectName(QStringLiteral("CreateGroupPage"));
    setAccessibleName(QStringLiteral("创建群聊"));
    fillGroupPageBackground(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new GroupPageBar(QStringLiteral("创建群聊"), this);
    connect(bar, &GroupPageBar::backRequested, this, [this] { closePage(this); });
    create_ = new QPushButton(bar);
    create_->setObjectName(QStringLiteral("createButton"));
    create_->setFlat(true);
    connect(create_, &QPushButton::clicked, this, &CreateGroupPage::create);
    bar->addTrailing(create_);
    column->addWidget(bar);

    auto* body = new QWidget(this);
    auto* form = new QVBoxLayout(body);
    const int side = qRound(scaledWidth(16));
    form->setContentsMargins(side, qRound(scaledHeight(8)), side, 0);
    form->setSpacing(qRound(scaledHeight(10)));
    name_ = new QLineEdit(body);
    name_->setObjectName(QStringLiteral("groupName"));
    name_->setPlaceholderText(QStringLiteral("群名称"));
    name_->setAccessibleName(QStringLiteral("群名称"));
    // The limit applies to the typed text, before create() trims the spaces at its ends.
    name_->setMaxLength(kNameMaxChars);
    ui::makeRoundedField(name_);
    form->addWidget(name_);

    auto* modeRow = new QHBoxLayout;
    auto* modeLabel = new QLabel(QStringLiteral("加群方式"), body);
    modeLabel->setTextFormat(Qt::PlainText);
    joinMode_ = new QComboBox(body);
    joinMode_->setObjectName(QStringLiteral("joinMode"));
    // The number beside each label is what create() sends as the join mode, so the labels can be
    // reordered without changing the request.
    joinMode_->addItem(QStringLiteral("不限制"), 0);
    joinMode_->addItem(QStringLiteral("成员拉人"), 1);
    joinMode_->addItem(QStringLiteral("仅管理员"), 2);
    joinMode_->setAccessibleName(QStringLiteral("加群方式"));
    ui::makeRoundedField(joinMode_);
    modeLabel->setBuddy(joinMode_);
    modeRow->addWidget(modeLabel);
    modeRow->addStretch(1);
    modeRow->addWidget(joinMode_);
    form->addLayout(modeRow);

    search_ = new QLineEdit(body);
    search_->setObjectName(QStringLiteral("search"));
    search_->setPlaceholderText(QStringLiteral("搜索联系人"));
    search_->setAccessibleName(QStringLiteral("搜索联系人"));
    search_->setClearButtonEnabled(true);
    ui::makeRoundedField(search_);
    form->addWidget(search_);
    caption_ = new QLabel(body);
    caption_->setObjectName(QStringLiteral("caption"));
    caption_->setTextFormat(Qt::PlainText);
    caption_->setFont(textStyle26().font());
    form->addWidget(caption_);
    column->addWidget(body);

    model_ = new PickListModel(this);
    QList<PickFriend> rows;
    rows.reserve(friends.size());
    for (const QVariant& f : friends) rows.append(pickFriendOf(f.toMap()));
    model_->setFriends(std::move(rows));
    list_ = new PickListView(model_, this);
    list_->setObjectName(QStringLiteral("candidates"));
    list_->setAccessibleName(QStringLiteral("选择成员"));
    column->addWidget(list_, 1);

    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        // The filter is applied before the caption is refreshed, because the caption reads the
        // model's row count.
        model_->setFilter(text);
        refreshCaption();
    });
    connect(model_, &PickListModel::selectionChanged, this, &CreateGroupPage::refreshButton);

    busyTimer_ = new QTimer(this);
    busyTimer_->setSingleShot(true);
    // When the wait runs out the page just becomes usable again. What was typed and picked stays,
    // so the user can try once more.
    connect(busyTimer_, &QTimer::timeout, this, [this] { setBusy(false); });

    contacts::startGroupCreationListener(
        this, sync, [this](const QJsonObject& frame) { onCreateGroupSuccess(frame); });
    // Both texts are set here for the first time, as the signals above report later changes only.
    refreshButton();
    refreshCaption();
    setTabOrder(name_, joinMode_);
    setTabOrder(joinMode_, search_);
    setTabOrder(search_, list_);
}

// The button stays enabled with nothing picked, so that a tap can explain in a toast what is
// missing. Being busy is the one thing that disables it.
void CreateGroupPage::refreshButton() {
    const QString label = QStringLiteral("创建 (%1)").arg(model_->selection().size());
    create_->setText(label);
    create_->setAccessibleName(busy_ ? label + QStringLiteral("，正在创建") : label);
    create_->setEnabled(!busy_);
}

void CreateGroupPage::refreshCaption() {
    caption_->setText(QStringLiteral("选择成员 (%1)").arg(model_->rowCount()));
}

// Leaving the busy state stops the timer, but entering it does not start one: the caller must do
// that, or the button would stay disabled until an answer comes.
void CreateGroupPage::setBusy(bool busy) {
    busy_ = busy;
    if (!busy) busyTimer_->stop();
    refreshButton();
}

void CreateGroupPage::create() {
    // The disabled button already stops clicks, but create() is public and can be called directly.
    if (busy_) return;
    const QString name = name_->text().trimmed();
    if (name.isEmpty()) {
        showToast(this, QStringLiteral("请输入群名称"), ui::AppToastType::warning);
        return;
    }
    if (model_->selection().isEmpty()) {
        showToast(this, QStringLiteral("请至少选择一个成员"), ui::AppToastType::warning);
        return;
    }
    // The service is held by a guarded pointer. If it is gone, nothing is sent and the page does
    // not become busy.
    if (!sync_) return;
    // A combo box with nothing chosen has index -1, and the join mode then falls back to 0.
    sendCreateGroup(GroupSocket(&sync_->socket()), name, model_->selection(),
                    joinMode_->currentIndex() < 0 ? 0 : joinMode_->currentData().toInt());
    // One group per tap: the button rests until the server answers or the
    // wait runs out.
    setBusy(true);
    busyTimer_->start(Clock::current().delayMs(kCreateBusyMs));
}

void CreateGroupPage::onCreateGroupSuccess(const QJsonObject& frame) {
    if (frame.value(QStringLiteral("type")).toString() != QLatin1String("create_group_success"))
        return;
    // Also stops the timer, so the wait cannot run out later. An answer that arrives after the
    // wait has ended is still handled like a prompt one.
    setBusy(false);
    const QJsonValue idValue = frame.value(QStringLiteral("conversationId"));
    // The id may come as a number or as text: 42 and "42" both give "42". A missing id gives an
    // empty text, and then no chat is opened below.
    const QString id =
        idValue.isDouble() ? QString::number(idValue.toInteger()) : idValue.toVariant().toString();
    const QString name = frame.value(QStringLiteral("name")).toVariant().toString();
    const QString avatar = frame.value(QStringLiteral("avatarUrl")).toVariant().toString();
    ui::ChatRouteArgs args;
    // Type 1 marks the conversation as a group.
    args.conversation = QJsonObject{{"id", id}, {"type", 1}, {"name", name}, {"avatar", avatar}};

    const bool wide = isWideLayout(this);
    // Whatever is needed after closing is collected while the page still exists. The guarded
    // pointers turn null if their widgets go away in the meantime.
    QPointer<Navigator> nav = Navigator::of(this);
    QPointer<QWidget> toastContext = nav ? static_cast<QWidget*>(nav) : window();
    if (wide) {
        if (DetailPaneStack* stack = detailPaneStackOf(this)) {
            // The page is popped only while it is on top, since popping otherwise would take away
            // a page opened over it.
            if (stack->top() == this) popDetailPage(stack);
        }
    } else if (nav) {
        if (nav->top() == this)
            nav->pop(true);
        else
            nav->remove(this);
    }
    // `this` may be gone from here on.
    if (!id.isEmpty()) {
        if (wide) {
            // The active stack is looked up afresh, without going through this page, which may
            // already be destroyed.
            if (DetailPaneStack* global = activeDetailPaneStack()) {
                args.inDetailPane = true;
                if (QWidget* chat = ui::createChatPage(args)) replaceDetailPage(global, chat);
            }
        } else if (nav) {
            if (QWidget* chat = ui::createChatPage(args)) nav->push(slideRoute(chat));
        }
    }
    // The toast belongs to the navigator or the window, not to this page, so it can outlive it. It
    // appears even when there was no id to open a chat with.
    if (toastContext)
        showToast(toastContext, QStringLiteral("群聊创建成功"), ui::AppToastType::success);
}

}  // namespace zelvora::groups
