/*
 * Runs the group profile page: it builds the cards, fills them from one state object and turns
 * their signals into socket commands, store writes and new pages. State lives in two maps, the
 * page's working copy in state_ and the shared conversation passed in by the opener. A command
 * sends its request, updates both maps and renders at once, without waiting for an answer.
 * Incoming group events go through state_.apply, whose result says whether to render, ask for join
 * requests, show a toast or leave. Two coroutines, the nickname read and the avatar upload, can
 * outlive the page, so they check a QPointer after each wait.
 */
#include "groups/group_settings_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "chat/page/chat_page_extensions.h"
#include "chat/tools/chat_tool_pages.h"
#include "groups/group_announcements_page.h"
#include "groups/group_dialogs.h"
#include "groups/group_member_grid.h"
#include "groups/group_page_links.h"
#include "groups/group_profile_header.h"
#include "groups/group_sections.h"
#include "groups/group_values.h"
#include "messaging/chat_conversation.h"
#include "net/upload_api.h"
#include "net/upload_service.h"
#include "platform/image_picker.h"
#include "platform/log.h"
#include "store/conversation_dao.h"
#include "store/database_service.h"
#include "sync/people.h"
#include "sync/sync_service.h"
#include "ui/modal_layer.h"
#include "ui/page_link.h"
#include "ui/presentation.h"
#include "ui/toast.h"
#include "ui/tokens.h"
#include "ui/widgets/icon_button.h"

namespace zelvora::groups {
namespace {

// One pointer for all pages, not owned here, so the service must outlive the uploads that use it.
// Null selects UploadService::instance() when an upload starts.
UploadService* g_groupUploads = nullptr;

const QString kAvatarTag = QStringLiteral("[GroupAvatar]");

// Accepts an id stored as text or as a number and returns text for both, so 42 and "42" give the
// same result. No user, or an id of another type, gives nullopt. toInteger reads 64-bit ids
// without the rounding a double has above 2^53.
std::optional<QString> myIdFrom(const sync::SyncService& sync) {
    const std::optional<QJsonObject> user = sync.currentUser();
    if (!user) return std::nullopt;
    const QJsonValue id = user->value(QStringLiteral("id"));
    if (id.isString()) return id.toString();
    if (id.isDouble()) return QString::number(id.toInteger());
    return std::nullopt;
}

// The turning indicator of the avatar upload.
class GroupBusySpinner : public QWidget {
public:
    GroupBusySpinner() {
        setObjectName(QStringLiteral("GroupAvatarProgress"));
        setAccessibleName(QStringLiteral("正在上传群头像"));
        setFixedSize(72, 72);
        // 0 and 360 degrees look the same, so the endless loop (-1) turns without a visible jump,
        // one turn every 900 ms.
        angle_.setStartValue(0);
        angle_.setEndValue(360);
        angle_.setDuration(900);
        angle_.setLoopCount(-1);
        // The animation only asks for a repaint; paintEvent reads the current angle itself.
        QObject::connect(&angle_, &QVariantAnimation::valueChanged, this, [this] { update(); });
        angle_.start();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 150));
        p.drawRoundedRect(QRectF(rect()), 12, 12);
        QPen pen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap);
        // The pen is set only now because the dark plate is drawn with NoPen, which leaves it
        // without an outline.
        p.setPen(pen);
        const QRectF arc = QRectF(rect()).adjusted(22, 22, -22, -22);
        // drawArc counts in sixteenths of a degree and runs counter-clockwise for positive values,
        // so the minus sign makes the arc turn clockwise. At angle 90 the start is -1440 and the
        // span 4320, three quarters of a circle. The inset of 22 leaves a 28 by 28 arc in the 72
        // by 72 widget.
        p.drawArc(arc, -angle_.currentValue().toInt() * 16, 270 * 16);
    }

private:
    QVariantAnimation angle_;
};

// The page's top bar and list background.
class GroupPageBackground : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), paletteOf(this).background());
    }
};

}  // namespace

// Returns one table shared by the whole program. An entry is empty until someone sets it, so the
// openers below test an entry before they call it.
GroupPageLinks& groupPageLinks() {
    static GroupPageLinks links;
    return links;
}

// Affects uploads that start later. One already running was given the earlier pointer as an
// argument.
void GroupSettingsPage::setUploadService(UploadService* uploads) {
    g_groupUploads = uploads;
}

// state_ is built from shared_->values(), so shared_ must be declared before state_ in the class:
// members are initialized in declaration order, whatever the order written here. A null
// conversation is replaced by an empty one, which is why later code uses shared_ without a test.
GroupSettingsPage::GroupSettingsPage(sync::SyncService& sync,
                                     QSharedPointer<messaging::ChatConversation> sharedConversation,
                                     QWidget* parent)
    : QWidget(parent),
      sync_(&sync),
      shared_(sharedConversation ? std::move(sharedConversation)
                                 : messaging::ChatConversation::create({})),
      state_(shared_->values(), myIdFrom(sync)) {
    setObjectName(QStringLiteral("GroupSettingsPage"));
    setAccessibleName(QStringLiteral("群资料"));
    // The layout must come first, since render writes into the header, grid and cards that
    // buildLayout creates.
    buildLayout();
    render();
    // 5. the member list, 6. the events, 7. my nickname from the store.
    const QString id = conversationId();
    if (!id.isEmpty()) {
        state_.noteMembersRequested();
        groupSocket().requestGroupMembers(id);
    }
    connect(&sync, &sync::SyncService::groupEvents, this, &GroupSettingsPage::onGroupEvent);
    // A member's new name or picture shows in the grid at once.
    connect(
        &sync.people(), &sync::People::personChanged, this,
        [this](const sync::PersonChange& change) {
            // The left_ test matters here because leave() disconnects only signals sent by sync_
            // itself, and this one comes from sync.people(). applyPerson tells whether a redraw is
            // needed.
            if (!left_ && state_.applyPerson(change.userId, change.displayName, change.avatarUrl))
                render();
        });
    // Not awaited: the page is already drawn and the coroutine renders again if the store has
    // another nickname. A QCoro task keeps running after its handle is dropped; the variable only
    // takes the return value.
    [[maybe_unused]] auto nickname = loadMyGroupNickname();
}

GroupSettingsPage::~GroupSettingsPage() {
    // The upload's progress layer goes with the page.
    closeAvatarProgress();
}

// Makes a new wrapper on each call. A null sync_ is passed on as a null socket instead of being
// dereferenced here.
GroupSocket GroupSettingsPage::groupSocket() const {
    return GroupSocket(sync_ ? &sync_->socket() : nullptr);
}

void GroupSettingsPage::buildLayout() {
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, paletteOf(this).background());
    setPalette(pal);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("topBar"));
    bar->setFixedHeight(qRound(scaledHeight(56)));
    auto* top = new QHBoxLayout(bar);
    top->setContentsMargins(qRound(scaledWidth(8)), 0, qRound(scaledWidth(16)), 0);
    auto* back = ui::backButton(bar, paletteOf(this).textPrimary());
    back_ = back;
    connect(back, &QAbstractButton::clicked, this, &GroupSettingsPage::goBack);
    top->addWidget(back);
    title_ = new QLabel(QStringLiteral("群资料"), bar);
    title_->setObjectName(QStringLiteral("title"));
    title_->setFont(textStyle34Semibold().font());
    top->addWidget(title_, 1, Qt::AlignCenter);
    // An empty space as wide as the back button balances it, so the button does not push the
    // centred title to the right.
    top->addSpacing(back->sizeHint().width());
    column->addWidget(bar);

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("groupSettingsScroll"));
    // Tab walks the controls inside (the area follows them); the area itself
    // would be a stop that shows nothing.
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->setFrameShape(QFrame::NoFrame);
    // Lets the body follow the width of the viewport. With the horizontal bar switched off, a body
    // that kept its own width could be cut off at the side.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new GroupPageBackground;
    auto* blocks = new QVBoxLayout(body);
    const int side = qRound(scaledWidth(16));
    blocks->setContentsMargins(side, qRound(scaledHeight(12)), side, qRound(scaledHeight(24)));
    blocks->setSpacing(0);

    header_ = new GroupProfileHeader(body);
    blocks->addWidget(header_);
    blocks->addSpacing(qRound(scaledHeight(12)));
    grid_ = new GroupMemberGrid(body);
    blocks->addWidget(grid_);
    blocks->addSpacing(qRound(scaledHeight(12)));
    info_ = new GroupInfoSection(body);
    blocks->addWidget(info_);
    blocks->addSpacing(qRound(scaledHeight(12)));
    settings_ = new GroupSettingsSection(body);
    blocks->addWidget(settings_);
    // Takes up spare height, so the cards stay together at the top when the window is taller than
    // they are.
    blocks->addStretch(1);
    // The body was created without a parent; setWidget makes the scroll area its owner.
    scroll_->setWidget(body);
    column->addWidget(scroll_, 1);

    // From here the cards' signals meet the page's methods. Each connection is made once, because
    // the cards live as long as the page and render only gives them new values.
    connect(header_, &GroupProfileHeader::renameRequested, this, &GroupSettingsPage::renameGroup);
    connect(header_, &GroupProfileHeader::avatarRequested, this,
            [this] { [[maybe_unused]] auto task = changeGroupAvatar(); });
    connect(grid_, &GroupMemberGrid::viewAll, this, &GroupSettingsPage::openMemberManage);
    connect(grid_, &GroupMemberGrid::invite, this, &GroupSettingsPage::inviteMembers);
    connect(info_, &GroupInfoSection::openAnnouncements, this,
            &GroupSettingsPage::openAnnouncements);
    connect(info_, &GroupInfoSection::openQrCode, this, &GroupSettingsPage::openQrCode);
    connect(info_, &GroupInfoSection::searchHistory, this, &GroupSettingsPage::openHistorySearch);
    connect(info_, &GroupInfoSection::openGallery, this, &GroupSettingsPage::openGallery);
    connect(info_, &GroupInfoSection::editNickname, this, &GroupSettingsPage::editMyNickname);
    connect(info_, &GroupInfoSection::editRemark, this, &GroupSettingsPage::editGroupRemark);
    connect(info_, &GroupInfoSection::setMuted, this, &GroupSettingsPage::setMuted);
    connect(info_, &GroupInfoSection::setSavedToContacts, this,
            &GroupSettingsPage::setSavedToContacts);
    connect(settings_, &GroupSettingsSection::openJoinRequests, this,
            &GroupSettingsPage::openJoinRequests);
    connect(settings_, &GroupSettingsSection::chooseJoinMode, this,
            &GroupSettingsPage::chooseJoinMode);
    connect(settings_, &GroupSettingsSection::setHistoryVisible, this,
            &GroupSettingsPage::setHistoryVisible);
    connect(settings_, &GroupSettingsSection::setMuteAll, this, &GroupSettingsPage::setMuteAll);
    connect(settings_, &GroupSettingsSection::setBlockLinks, this,
            &GroupSettingsPage::setBlockLinks);
    connect(settings_, &GroupSettingsSection::chooseAddFriendMode, this,
            &GroupSettingsPage::chooseAddFriendMode);
    connect(settings_, &GroupSettingsSection::transferOwner, this,
            &GroupSettingsPage::transferOwner);
    connect(settings_, &GroupSettingsSection::quitOrDisband, this,
            &GroupSettingsPage::confirmQuitOrDisband);
}

// Redraws everything from state_, with no partial updates, so a change must be in state_ before
// this is called. It does not alter the values it shows, which makes an extra call harmless.
// rendered() comes last, when all four blocks have their new values.
void GroupSettingsPage::render() {
    ++renders_;
    const QVariantMap& v = state_.values();
    const bool isAdmin = state_.isAdmin();
    const bool isOwner = state_.isOwner();
    header_->setValues(groupNameOf(v), groupAvatarOf(v), memberCountOf(v), isAdmin, isOwner);
    grid_->setValues(state_.members().first(kGridMembers), memberCountOf(v), ownerIdOf(v),
                     adminIdsOf(v));
    GroupInfoValues info;
    info.announcement = announcementTextOf(v);
    info.myNickname = myGroupNicknameOf(v);
    info.groupRemark = groupRemarkOf(v);
    info.groupId = conversationId();
    info.savedToContacts = savedToContactsOf(v);
    info.muted = isMutedOf(v);
    info.qrRowShown = state_.inviteAllowed();
    info_->setValues(info);
    GroupSettingsValues settings;
    settings.isAdmin = isAdmin;
    settings.isOwner = isOwner;
    settings.muteAll = muteAllOf(v);
    settings.blockLinks = blockLinksOf(v);
    settings.historyVisible = historyVisibleOf(v);
    // The map holds a mode number, while the card expects the words for it.
    settings.joinModeLabel = joinModeLabel(joinModeOf(v));
    settings.addFriendModeLabel = addFriendModeLabel(addFriendModeOf(v));
    settings.pendingJoinCount = state_.pendingJoinCount();
    settings_->setValues(settings);
    Q_EMIT rendered();
}

// --- events ------------------------------------------------------------------------------

void GroupSettingsPage::onGroupEvent(const QJsonObject& frame) {
    // Ignores frames that still arrive after the page has begun to leave.
    if (left_) return;
    const GroupEventEffect effect = state_.apply(frame);
    // Leaving overrides the rest: the page does not render, ask or show a toast for a group it is
    // closing. Otherwise the new state is drawn before the request and the toast.
    if (effect.leave) {
        leave();
        return;
    }
    if (effect.render) render();
    if (effect.askJoinRequests) groupSocket().sendGetJoinRequests(conversationId());
    if (!effect.successToast.isEmpty())
        showToast(this, effect.successToast, ui::AppToastType::success);
}

// Fills in my nickname from the local store after the first render. nicknameLoaded_ becomes true
// on each path that ends with the page still in use, even after a failed read, so it means that
// the attempt is over and not that a name was found.
QCoro::Task<void> GroupSettingsPage::loadMyGroupNickname() {
    const QString id = conversationId();
    if (id.isEmpty() || !sync_) {
        nicknameLoaded_ = true;
        co_return;
    }
    // Must be taken before the wait. The page can be deleted while the coroutine is suspended, and
    // this could not be tested afterwards.
    QPointer<GroupSettingsPage> self(this);
    std::optional<store::Conversation> row;
    try {
        row = co_await sync_->db().conversations().getConversation(id);
    } catch (const std::exception& e) {
        // A failed read is only logged. row stays empty, so the test below ends the coroutine and
        // the nickname in the map stays.
        logLine(QStringLiteral("[DB]"),
                QStringLiteral("group nickname read failed: ") + QString::fromUtf8(e.what()));
    }
    // A page closed meanwhile drops the answer.
    if (!self || left_) co_return;
    nicknameLoaded_ = true;
    // A missing row, an unset field and a null string all count as no stored name. An empty string
    // that is not null passes, so it can clear a nickname held in the map.
    if (!row || !row->myNickname || row->myNickname->isNull()) co_return;
    const QString stored = *row->myNickname;
    if (stored == myGroupNicknameOf(state_.values())) co_return;
    // Changes only the page's working copy, unlike updateBothMaps, which also writes to the shared
    // conversation. Both key spellings get the same text so that readers of either agree.
    state_.workingCopy().update(
        {{QStringLiteral("my_nickname"), stored}, {QStringLiteral("myNickname"), stored}});
    render();
}

// Closes the page for good when the group is gone for this user. left_ is set before anything
// else, so a second event, or a handler of left() that leads back here, returns at once.
void GroupSettingsPage::leave() {
    if (left_) return;
    left_ = true;
    if (sync_) disconnect(sync_, nullptr, this, nullptr);
    Q_EMIT left();
    // Inside a detail pane only the pane's stack is cleared. Elsewhere pages are popped back to
    // the one at index 0, since pages below this one may belong to the same group.
    if (DetailPaneStack* stack = detailPaneStackOf(this)) {
        clearPaneStack(stack);
        return;
    }
    popToRoot(this, [](int index, QWidget*) { return index == 0; });
}

// An ordinary close: it does not itself set left_ or emit left(), which are kept for leaving the
// group.
void GroupSettingsPage::goBack() {
    closeOwnPage(this);
}

// --- commands ------------------------------------------------------------------------------

void GroupSettingsPage::updateBothMaps(const QVariantMap& values) {
    // Both maps must change before render, which reads the working copy. Writing shared_ as well
    // lets other holders of the same conversation object see the new value.
    state_.workingCopy().update(values);
    shared_->update(values);
    render();
}

// Saves in the background, so the page may close before the write ends. The lambda captures
// nothing: its closure is a temporary, while parameters are kept in the coroutine's own frame.
// That is why the record is passed by value. Exceptions are caught inside, as no caller waits for
// the result; a failure is logged and the maps keep the new value.
void GroupSettingsPage::writeStore(const store::Conversation& values) {
    if (!sync_) return;
    sync_->fireAndForget([](DatabaseService& db, store::Conversation values) -> QCoro::Task<void> {
        try {
            co_await db.conversations().updateConversation(values);
        } catch (const std::exception& e) {
            logLine(QStringLiteral("[DB]"),
                    QStringLiteral("group settings write failed: ") + QString::fromUtf8(e.what()));
        }
    }(sync_->db(), values));
}

void GroupSettingsPage::renameGroup() {
    // The dialog can give its result after the page is gone, so the callback holds a QPointer and
    // not this. The other dialogs and sheets below do the same.
    QPointer<GroupSettingsPage> self(this);
    showGroupTextInputDialog(this, QStringLiteral("群名称"), groupNameOf(state_.values()),
                             kGroupNameMaxChars, [self](const QString& result) {
                                 if (self) self->applyRename(result);
                             });
}

void GroupSettingsPage::applyRename(const QString& result) {
    // An empty name is dropped without a request, because a group must keep a name. An empty
    // remark or nickname is accepted and clears the old one.
    if (result.isEmpty()) return;
    // The last argument is the avatar; nullopt sends a rename alone. finishAvatarChange uses the
    // same call the other way round.
    groupSocket().sendGroupUpdate(conversationId(), result, std::nullopt);
    updateBothMaps({{QStringLiteral("groupName"), result}, {QStringLiteral("name"), result}});
}

void GroupSettingsPage::editGroupRemark() {
    QPointer<GroupSettingsPage> self(this);
    showGroupTextInputDialog(this, QStringLiteral("群备注"), groupRemarkOf(state_.values()),
                             kGroupRemarkMaxChars, [self](const QString& result) {
                                 if (self) self->applyGroupRemark(result);
                             });
}

void GroupSettingsPage::applyGroupRemark(const QString& result) {
    const QString id = conversationId();
    groupSocket().sendRemark(id, result);
    // For empty input the maps get an empty string that is not null, while the store record below
    // gets a null one.
    const QString text = result.isEmpty() ? QStringLiteral("") : result;
    updateBothMaps({{QStringLiteral("groupRemark"), text}, {QStringLiteral("group_remark"), text}});
    store::Conversation values;
    values.id = id;
    // The field is set even when the remark is cleared: it then holds a null string, which differs
    // from a field that was never filled in. Input "abc" gives "abc" in the maps and the record;
    // empty input gives "" in the maps and null in the record.
    values.groupRemark = result.isEmpty() ? QString() : result;
    writeStore(values);
}

void GroupSettingsPage::editMyNickname() {
    QPointer<GroupSettingsPage> self(this);
    showGroupTextInputDialog(this, QStringLiteral("我在本群昵称"),
                             myGroupNicknameOf(state_.values()), kGroupNicknameMaxChars,
                             [self](const QString& result) {
                                 if (self) self->applyMyNickname(result);
                             });
}

// Follows the same steps as applyGroupRemark: request, both maps, then the store, with a cleared
// nickname written as a null string.
void GroupSettingsPage::applyMyNickname(const QString& result) {
    const QString id = conversationId();
    groupSocket().sendMyNickname(id, result);
    const QString text = result.isEmpty() ? QStringLiteral("") : result;
    updateBothMaps({{QStringLiteral("myNickname"), text}, {QStringLiteral("my_nickname"), text}});
    store::Conversation values;
    values.id = id;
    values.myNickname = result.isEmpty() ? QString() : result;
    writeStore(values);
}

void GroupSettingsPage::setMuted(bool on) {
    const QString id = conversationId();
    groupSocket().sendMuted(id, on);
    // Muting is kept in the local store too, like the remark and the nickname. The other switches
    // and modes on this page go only to the socket and the maps.
    store::Conversation values;
    values.id = id;
    values.muted = on;
    writeStore(values);
    updateBothMaps({{QStringLiteral("muted"), on}});
}

void GroupSettingsPage::setSavedToContacts(bool on) {
    groupSocket().sendSaveToContacts(conversationId(), on);
    // The same fact is held under four keys, and all must change together or readers of different
    // keys would disagree. Only saved_to_contacts is a number, so switching on writes 1 there and
    // true in the other three.
    updateBothMaps({{QStringLiteral("savedToContacts"), on},
                    {QStringLiteral("saved_to_contacts"), on ? 1 : 0},
                    {QStringLiteral("is_saved"), on},
                    {QStringLiteral("isSaved"), on}});
}

void GroupSettingsPage::setMuteAll(bool on) {
    groupSocket().sendMuteAll(conversationId(), on);
    // muteAll holds a bool and mute_all holds 1 or 0; setBlockLinks keeps the same pair of forms.
    updateBothMaps({{QStringLiteral("muteAll"), on}, {QStringLiteral("mute_all"), on ? 1 : 0}});
}

void GroupSettingsPage::setBlockLinks(bool on) {
    groupSocket().sendBlockLinks(conversationId(), on);
    updateBothMaps(
        {{QStringLiteral("blockLinks"), on}, {QStringLiteral("block_links"), on ? 1 : 0}});
}

void GroupSettingsPage::setHistoryVisible(bool on) {
    groupSocket().sendHistoryVisible(conversationId(), on);
    // Both spellings hold a bool here, with no 1 or 0 form.
    updateBothMaps(
        {{QStringLiteral("historyVisible"), on}, {QStringLiteral("history_visible"), on}});
}

void GroupSettingsPage::chooseJoinMode() {
    QPointer<GroupSettingsPage> self(this);
    showGroupModeSheet(this, QStringLiteral("加群方式"), joinModeOptions(),
                       joinModeOf(state_.values()), [self](int value) {
                           if (self) self->applyJoinMode(value);
                       });
}

void GroupSettingsPage::applyJoinMode(int mode) {
    // mode is the number the sheet returned. It goes unchanged to the socket and the maps, and
    // render turns it into a label.
    groupSocket().sendJoinMode(conversationId(), mode);
    updateBothMaps({{QStringLiteral("joinMode"), mode}, {QStringLiteral("join_mode"), mode}});
}

void GroupSettingsPage::chooseAddFriendMode() {
    QPointer<GroupSettingsPage> self(this);
    showGroupModeSheet(this, QStringLiteral("允许添加好友"), addFriendModeOptions(),
                       addFriendModeOf(state_.values()), [self](int value) {
                           if (self) self->applyAddFriendMode(value);
                       });
}

void GroupSettingsPage::applyAddFriendMode(int mode) {
    groupSocket().sendAddFriendMode(conversationId(), mode);
    updateBothMaps(
        {{QStringLiteral("addFriendMode"), mode}, {QStringLiteral("add_friend_mode"), mode}});
}

void GroupSettingsPage::confirmQuitOrDisband() {
    QPointer<GroupSettingsPage> self(this);
    // Ownership is read once, when the dialog opens, and captured. The command then matches the
    // question the user confirmed, even if the owner changes while the dialog is open.
    const bool owner = state_.isOwner();
    showGroupConfirmDialog(
        this, owner ? QStringLiteral("确定要解散群聊吗？") : QStringLiteral("确定要退出群聊吗？"),
        [self, owner] {
            if (!self) return;
            // Confirming only sends the command. The page closes later, through leave(), when an
            // event's effect asks for it.
            if (owner)
                self->groupSocket().sendDisband(self->conversationId());
            else
                self->groupSocket().sendQuit(self->conversationId());
        });
}

namespace {

void avatarLog(const char* what, const QString& detail) {
    debugLine(kAvatarTag, QString::fromUtf8(what) + detail);
}

// The upload itself, outside the page's coroutine: the page names every value
// before it awaits.
QCoro::Task<ApiResult> uploadGroupAvatarFile(UploadService* service, QString path) {
    // uploads and path live in this coroutine's frame, so both stay valid until the answer
    // arrives.
    UploadApi uploads(service ? *service : UploadService::instance());
    ApiResult answer = co_await uploads.uploadAvatarImage(path);
    co_return answer;
}

}  // namespace

// Runs the whole change: pick a file, show the progress layer, upload, then hand the outcome to
// finishAvatarChange. It waits twice, and the page may have closed or been hidden each time, so
// after a wait members are reached through self and only once it is tested.
QCoro::Task<void> GroupSettingsPage::changeGroupAvatar() {
    QPointer<GroupSettingsPage> self(this);
    // Copied before the first wait, so the new picture goes to the group the user started from.
    const QString id = conversationId();
    QCoro::Task<std::optional<QString>> pick = ImagePicker::current().pickImage();
    const std::optional<QString> picked = co_await std::move(pick);
    // Ends quietly when the user picked nothing or the page is gone or hidden. The progress layer
    // is not open yet, so there is nothing to close.
    if (!picked || !self || !self->isVisible()) co_return;
    const QString path = *picked;
    avatarLog("picked ", path);
    avatarLog("conversation ", id);
    self->showAvatarProgress();
    avatarLog("upload starts", QString());
    ApiResult answer;
    QString failure;
    try {
        QCoro::Task<ApiResult> upload = uploadGroupAvatarFile(g_groupUploads, path);
        answer = co_await std::move(upload);
    } catch (const std::exception& e) {
        // An exception becomes text, so a thrown error and a refused upload both end in
        // finishAvatarChange.
        failure = QString::fromUtf8(e.what());
    }
    // A page closed during the upload sends nothing and shows nothing; its
    // layer goes with it.
    if (!self) co_return;
    // A hidden page still exists, so its destructor has not closed the layer. It must be closed
    // here, or it would wait with nothing left to end it.
    if (!self->isVisible()) {
        self->closeAvatarProgress();
        co_return;
    }
    self->finishAvatarChange(id, answer, failure);
}

void GroupSettingsPage::showAvatarProgress() {
    auto* spinner = new GroupBusySpinner;
    auto* layer = new ui::ModalLayer(spinner);
    layer->setObjectName(QStringLiteral("GroupAvatarProgressLayer"));
    // Neither a click outside nor Escape ends the layer, so each path after the upload must reach
    // closeAvatarProgress.
    layer->setBarrierDismissible(false);
    layer->setEscapeDismissible(false);
    // Keeps the spinner and not the layer; closeAvatarProgress finds the layer again through
    // ModalLayer::of.
    avatarLayer_ = spinner;
    [[maybe_unused]] auto shown = ui::showModal(this, layer);
}

// May be called more than once: the pointer is cleared at the end, so the destructor's call after
// a finished upload does nothing.
void GroupSettingsPage::closeAvatarProgress() {
    if (avatarLayer_)
        if (auto* layer = ui::ModalLayer::of(avatarLayer_)) layer->close();
    avatarLayer_ = nullptr;
}

// Handles three outcomes. A refusal shows the server's message, or a fixed text if that is empty,
// and returns. An address updates the group and returns. A caught exception, or a success without
// an address, falls through to the error toast at the end.
void GroupSettingsPage::finishAvatarChange(const QString& id, const ApiResult& answer,
                                           QString failure) {
    closeAvatarProgress();
    if (failure.isEmpty()) {
        avatarLog("upload answer: ", answer.success ? QStringLiteral("success")
                                                    : QStringLiteral("refused ") + answer.message);
        if (!answer.success) {
            const QString message =
                answer.message.isEmpty() ? QStringLiteral("上传失败") : answer.message;
            avatarLog("failed: ", message);
            showToast(this, message, ui::AppToastType::error);
            return;
        }
        // The address may be inside data or at the top level of the body, and data is tried first.
        // If data is not an object, toObject gives an empty one, the address is empty and the body
        // is read instead.
        QString url = answer.data.toObject().value(QStringLiteral("url")).toString();
        if (url.isEmpty()) url = answer.body.value(QStringLiteral("url")).toString();
        if (!url.isEmpty()) {
            avatarLog("new url ", url);
            avatarLog("sending group_update for ", id);
            // Uses the id saved before the upload. nullopt in the name position leaves the group's
            // name out of this update.
            groupSocket().sendGroupUpdate(id, std::nullopt, url);
            updateBothMaps({{QStringLiteral("groupAvatar"), url},
                            {QStringLiteral("avatarUrl"), url},
                            {QStringLiteral("group_avatar"), url}});
            showToast(this, QStringLiteral("群头像已更新"), ui::AppToastType::success);
            return;
        }
        // The server accepted the file but gave no address, so there is nothing to send or show.
        // Setting the text here lets this case share the error toast below.
        failure = QStringLiteral("上传结果中没有图片地址");
    }
    avatarLog("error: ", failure);
    showToast(this, QStringLiteral("上传失败: ") + failure, ui::AppToastType::error);
}

// --- openings ------------------------------------------------------------------------------

void GroupSettingsPage::openAnnouncements() {
    if (!sync_) return;
    // The announcements page gets the pointer to the working copy, not a snapshot of its values;
    // the history search and the gallery get it too.
    presentOrPush(this, new GroupAnnouncementsPage(*sync_, state_.workingCopyPointer()));
}

void GroupSettingsPage::openQrCode() {
    const QVariantMap& v = state_.values();
    if (!sync_) return;
    // The link may not be set, in which case missingPageLink is called with the entry's name and
    // no page opens. The other linked openers follow the same pattern.
    if (!groupPageLinks().qrCode) {
        ui::missingPageLink(QStringLiteral("groupPageLinks().qrCode"), this);
        return;
    }
    presentOrPush(
        this, groupPageLinks().qrCode(*sync_, conversationId(), groupNameOf(v), groupAvatarOf(v)));
}

void GroupSettingsPage::openHistorySearch() {
    const QString id = conversationId();
    // Search and gallery look things up by conversation id, so without one nothing opens.
    if (id.isEmpty() || !sync_) return;
    pushSlidePage(
        this, chat::createChatHistorySearchPage(*sync_, id, state_.workingCopyPointer(), false));
}

void GroupSettingsPage::openGallery() {
    const QString id = conversationId();
    if (id.isEmpty() || !sync_) return;
    pushSlidePage(this, chat::createMediaGalleryPage(*sync_, id, QStringLiteral("图片与视频"),
                                                     state_.workingCopyPointer()));
}

void GroupSettingsPage::openJoinRequests() {
    if (!sync_) return;
    if (!groupPageLinks().joinRequests) {
        ui::missingPageLink(QStringLiteral("groupPageLinks().joinRequests"), this);
        return;
    }
    presentOrPush(this, groupPageLinks().joinRequests(*sync_, conversationId()));
}

void GroupSettingsPage::openMemberManage() {
    if (!sync_) return;
    if (!groupPageLinks().memberManage) {
        ui::missingPageLink(QStringLiteral("groupPageLinks().memberManage"), this);
        return;
    }
    // The rights and the add-friend mode are passed as they stand at this moment; a later change
    // here does not reach the open page through these arguments.
    presentOrPush(
        this, groupPageLinks().memberManage(*sync_, conversationId(), state_.isAdmin(),
                                            state_.isOwner(), addFriendModeOf(state_.values())));
}

void GroupSettingsPage::inviteMembers() {
    // This picker receives the page itself and does its own presenting, unlike the links that
    // return a page for presentOrPush. transferOwner works the same way.
    if (groupPageLinks().inviteMemberPicker)
        groupPageLinks().inviteMemberPicker(*this);
    else
        ui::missingPageLink(QStringLiteral("groupPageLinks().inviteMemberPicker"), this);
}

void GroupSettingsPage::transferOwner() {
    if (groupPageLinks().transferOwnerPicker)
        groupPageLinks().transferOwnerPicker(*this);
    else
        ui::missingPageLink(QStringLiteral("groupPageLinks().transferOwnerPicker"), this);
}

}  // namespace zelvora::groups
