/*
 * Shows the user's friends grouped by initial, with a search field, a draggable letter bar and
 * entry rows that lead to further pages. Loads run as detached coroutines, started by the
 * constructor and again by sync signals, and their results go into one ContactListModel that the
 * list view displays. Search and letter jumps read the grouped sections from that model, so
 * grouping comes first. Taps and menus on rows open pages, by a route that depends on whether the
 * layout is wide. The tab can be destroyed while a coroutine waits, so a QPointer is checked
 * before members are used again.
 */
#include "contacts/contacts_tab.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

#include "contacts/add_friend_page.h"
#include "contacts/channels_page.h"
#include "contacts/contact_links.h"
#include "contacts/contact_list_view.h"
#include "contacts/contact_widgets.h"
#include "contacts/friend_api.h"
#include "contacts/friend_requests_page.h"
#include "contacts/index_bar.h"
#include "contacts/pinyin.h"
#include "contacts/saved_groups_page.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "sync/sync_service.h"
#include "ui/chat_page_factory.h"
#include "ui/helpers.h"
#include "ui/icons/icon_set.h"
#include "ui/modal_layer.h"
#include "ui/navigator.h"
#include "ui/presentation.h"
#include "ui/tokens.h"
#include "ui/widgets/avatar_view.h"
#include "ui/widgets/glyph_button.h"

namespace zelvora::contacts {
namespace {

const QString kContactsTag = QStringLiteral("[Contacts]");

// The action sheet of one friend: avatar and name, then its three actions.
class ContactActionSheet : public QWidget {
public:
    // The entry is read here and not kept. The sheet does not act itself: each button closes the
    // surrounding modal layer with its result, and showContactActionSheet() acts on it.
    explicit ContactActionSheet(const QJsonObject& entry, QWidget* parent = nullptr)
        : QWidget(parent) {
        setObjectName(QStringLiteral("contactActionSheet"));
        setAutoFillBackground(false);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, int(scaledHeight(8)), 0, int(scaledHeight(16)));
        column->setSpacing(0);
        auto* handle = new QWidget(this);
        handle->setFixedSize(int(scaledWidth(36)), 4);
        handle->setAutoFillBackground(true);
        QPalette hp = handle->palette();
        hp.setColor(QPalette::Window, QColor(0xD1, 0xD5, 0xDB));
        handle->setPalette(hp);
        column->addWidget(handle, 0, Qt::AlignHCenter);
        column->addSpacing(int(scaledHeight(12)));

        auto* who = new QWidget(this);
        auto* whoRow = new QHBoxLayout(who);
        whoRow->setContentsMargins(int(AppSpacing::s20()), 0, int(AppSpacing::s20()),
                                   int(scaledHeight(12)));
        const int side = int(std::lround(scaledWidth(56)));
        QString name = entry.value(QStringLiteral("name")).toString();
        whoRow->addWidget(new ui::PersonAvatar(
            name, entry.value(QStringLiteral("avatar")).toString(), side, -1, who));
        auto* label = new QLabel(name, who);
        label->setObjectName(QStringLiteral("sheetName"));
        label->setFont(TextStyle{17, 600}.font());
        whoRow->addSpacing(int(AppSpacing::s12()));
        whoRow->addWidget(label, 1);
        column->addWidget(who);
        column->addWidget(thinDivider(this));
        addAction(column, QStringLiteral("发消息"), QStringLiteral("chat"), false);
        addAction(column, QStringLiteral("添加到桌面"), QStringLiteral("desktop"), false);
        addAction(column, QStringLiteral("投诉"), QStringLiteral("report"), true);
    }

    QSize sizeHint() const override { return QSize(400, QWidget::sizeHint().height()); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double r = AppRadius::r16();
        p.setPen(Qt::NoPen);
        p.setBrush(paletteOf(this).isDark() ? paletteOf(this).card() : QColor(Qt::white));
        // The shape runs past the widget's bottom by the radius, so the lower corners are clipped
        // away and just the top ones look round.
        p.drawRoundedRect(QRectF(rect()).adjusted(0, 0, 0, r), r, r);
    }

private:
    // The result is also the button's object name. The layer is looked up at the click, since the
    // sheet is in none while its constructor runs.
    void addAction(QVBoxLayout* column, const QString& text, const QString& result, bool red) {
        auto* button = new QPushButton(text, this);
        button->setObjectName(result);
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setMinimumHeight(int(scaledHeight(52)));
        button->setFont(TextStyle{16, 400}.font());
        if (red) {
            QPalette pal = button->palette();
            pal.setColor(QPalette::ButtonText, AppPalette::dangerRed());
            button->setPalette(pal);
        }
        connect(button, &QPushButton::clicked, this, [this, result] {
            if (ui::ModalLayer* layer = ui::ModalLayer::of(this)) layer->close(result);
        });
        column->addWidget(button);
    }
};

}  // namespace

ContactsTab::ContactsTab(sync::SyncService& sync, QWidget* parent) : QWidget(parent), sync_(&sync) {
    setObjectName(QStringLiteral("ContactsTab"));
    setAccessibleName(QStringLiteral("通讯录"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, paletteOf(this).isDark() ? paletteOf(this).background()
                                                            : QColor(0xF6, 0xF8, 0xFA));
    setPalette(pal);
    // Asked for before any load, because loadFriends() cannot group names until the dictionary is
    // ready.
    PinyinDictionary::shared().warmUp();

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* header = new QWidget(this);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(int(scaledWidth(16)), int(scaledHeight(12)), int(scaledWidth(12)),
                                  int(scaledHeight(8)));
    auto* title = new QLabel(QStringLiteral("通讯录"), header);
    title->setObjectName(QStringLiteral("title"));
    title->setFont(textStyle40Medium().withWeight(600).font());
    headerRow->addWidget(title);
    headerRow->addStretch(1);
    const int side = int(std::lround(36 * ScreenScale::instance().minimum()));
    add_ = new ui::GlyphButton(
        [](QPainter& p, const QRectF& box, const QColor& colour) {
            ui::paintIcon(p, box, ui::glyph::personAdd, colour);
        },
        QStringLiteral("添加朋友"), side * 0.6, header);
    add_->setObjectName(QStringLiteral("addFriend"));
    add_->setShape(ui::GlyphButton::Shape::circle);
    add_->setFixedSize(side, side);
    connect(add_, &QAbstractButton::clicked, this, &ContactsTab::openAddFriend);
    headerRow->addWidget(add_);
    root->addWidget(header);

    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("search"));
    search_->setPlaceholderText(QStringLiteral("搜索"));
    search_->setAccessibleName(QStringLiteral("搜索联系人"));
    search_->setClearButtonEnabled(true);
    search_->setFont(TextStyle{15, 400}.font());
    addSearchGlyph(search_);
    search_->setMinimumHeight(int(scaledHeight(36)));
    search_->setStyleSheet(
        QStringLiteral("QLineEdit { border: none; border-radius: %1px;"
                       " background: %2; padding: 0 8px; }")
            .arg(int(AppRadius::r8()))
            .arg(paletteOf(this).isDark() ? QStringLiteral("#2C2C2E") : QStringLiteral("#FFFFFF")));
    connect(search_, &QLineEdit::textChanged, this, &ContactsTab::onSearchTextChanged);
    auto* searchBox = new QWidget(this);
    auto* searchRow = new QHBoxLayout(searchBox);
    searchRow->setContentsMargins(int(scaledWidth(16)), 0, int(scaledWidth(16)),
                                  int(scaledHeight(8)));
    searchRow->addWidget(search_);
    root->addWidget(searchBox);

    body_ = new QWidget(this);
    auto* bodyRow = new QHBoxLayout(body_);
    bodyRow->setContentsMargins(0, 0, 0, 0);
    bodyRow->setSpacing(0);
    model_ = new ContactListModel(this);
    list_ = new ContactListView(body_);
    list_->setListModel(model_);
    connect(list_, &ContactListView::rowActivated, this, &ContactsTab::onRowActivated);
    connect(list_, &ContactListView::rowMenuRequested, this,
            [this](int row, const QPoint&) { onRowMenu(row); });
    bodyRow->addWidget(list_, 1);
    indexBar_ = new IndexBar(body_);
    indexBar_->hide();
    connect(indexBar_, &IndexBar::keyDragged, this, &ContactsTab::onKeyDragged);
    // The letter stays for a moment after the drag ends. letterClear_ is made further down, which
    // works because the lambda reads the member when a drag ends, not when it is connected.
    connect(indexBar_, &IndexBar::dragEnded, this,
            [this] { letterClear_->start(Clock::current().delayMs(kLetterClearMs)); });
    bodyRow->addWidget(indexBar_);
    root->addWidget(body_, 1);

    popup_ = new LetterPopup(this);
    debounce_ = new QTimer(this);
    debounce_->setSingleShot(true);
    // query_ is set just here, so the search uses the text as it stands when typing pauses and
    // does not run for each keystroke.
    connect(debounce_, &QTimer::timeout, this, [this] {
        query_ = search_->text();
        applyQuery();
    });
    letterClear_ = new QTimer(this);
    letterClear_->setSingleShot(true);
    connect(letterClear_, &QTimer::timeout, this, [this] { setCurrentLetter({}); });

    setTabOrder(add_, search_);
    setTabOrder(search_, list_);
    setTabOrder(list_, indexBar_);

    // QCoro tasks run at once up to their first suspension, so these calls come after the model,
    // the list and the index bar exist. Dropping the task object does not cancel the coroutine.
    detachTask(loadFriends());
    detachTask(loadPendingRequestCount());
    // The three streams; the connections end with the tab.
    connect(&sync, &sync::SyncService::friendEvents, this,
            [this] { detachTask(loadPendingRequestCount()); });
    connect(&sync, &sync::SyncService::contactsChanged, this, [this] {
        detachTask(loadFriends());
        detachTask(loadPendingRequestCount());
    });
    connect(&sync, &sync::SyncService::initialSync, this, [this] {
        detachTask(loadPendingRequestCount());
        detachTask(loadFriends());
    });
}

ContactsTab::~ContactsTab() = default;

QWidget* ContactsTab::addButton() const {
    return add_;
}

bool ContactsTab::isLoading() const {
    return model_->loading();
}

qint64 ContactsTab::pendingCount() const {
    return model_->pendingCount();
}

QString ContactsTab::selectedId() const {
    return model_->selectedId();
}

const ContactSections& ContactsTab::sections() const {
    return model_->sections();
}

// --- loading -------------------------------------------------------------------------------------

QCoro::Task<void> ContactsTab::loadFriends() {
    // Friends appear in two steps: the stored ones first, so that there is something to see before
    // the network answers, then the fetched list, which replaces them. Both pointers are guarded,
    // since the tab or the session may go away during a wait.
    QPointer<ContactsTab> self(this);
    QPointer<sync::SyncService> sync = sync_;
    if (!sync) co_return;
    const FriendApi api(sync->api(), sync->db());
    QVariantList local;
    try {
        // A failed read is logged and leaves the list empty, so the load goes on as if nothing had
        // been stored.
        local = co_await api.loadLocalFriends();
    } catch (const std::exception& e) {
        logLine(kContactsTag,
                QStringLiteral("stored friends unreadable: ") + QString::fromUtf8(e.what()));
    }
    if (!self) co_return;
    // The pinyin dictionary is made on a worker; the first load waits for it.
    co_await PinyinDictionary::shared().ready();
    if (!self) co_return;
    if (!local.isEmpty()) groupFriendsByInitial(QJsonArray::fromVariantList(local));
    if (!sync) co_return;
    const ApiResult result = co_await api.fetchFriendList();
    if (!self) co_return;
    if (result.success) {
        groupFriendsByInitial(result.data.isArray() ? result.data.toArray() : QJsonArray());
    } else if (local.isEmpty()) {
        // With nothing stored and a failed fetch, loading still has to end, or the index bar would
        // stay hidden. When stored friends are on show, a failed fetch changes nothing.
        model_->setSections(ContactSections{});
        model_->setLoading(false);
        updateIndexBar();
        Q_EMIT friendsGrouped();
    }
}

QCoro::Task<void> ContactsTab::loadPendingRequestCount() {
    QPointer<ContactsTab> self(this);
    QPointer<sync::SyncService> sync = sync_;
    if (!sync) co_return;
    // The temporary FriendApi lives until the whole co_await expression ends, so it outlasts the
    // suspension.
    const ApiResult result = co_await FriendApi(sync->api(), sync->db()).getFriendRequests();
    // A failed request keeps the last count and sends no signal, rather than showing 0.
    if (!self || !result.success) co_return;
    const qint64 count = result.data.isArray() ? result.data.toArray().size() : 0;
    model_->setPendingCount(count);
    Q_EMIT pendingCountChanged(count);
}

void ContactsTab::groupFriendsByInitial(const QJsonArray& records) {
    // The namespace is spelled out because this method hides the free function of the same name.
    model_->setSections(contacts::groupFriendsByInitial(records, PinyinDictionary::shared()));
    model_->setLoading(false);
    // Has to follow setSections(): a search in progress is run again over the new friends, and
    // otherwise the sections are shown.
    applyQuery();
    updateIndexBar();
    Q_EMIT friendsGrouped();
}

// --- search --------------------------------------------------------------------------------------

void ContactsTab::onSearchTextChanged(const QString& text) {
    // Set at once, while query_ waits for the timer. Typing "li" quickly restarts the timer at
    // "i", so one search for "li" runs. Emptying the field brings the sections back without the
    // delay.
    searching_ = !text.isEmpty();
    if (!searching_) model_->showSections();
    debounce_->start(Clock::current().delayMs(kSearchDebounceMs));
}

void ContactsTab::applyQuery() {
    // The two can disagree while the debounce runs: after the field is emptied query_ still holds
    // the old text, and after a first letter it is still empty. A reload at such a moment shows
    // the sections in both cases.
    if (searching_ && !query_.isEmpty())
        model_->showSearch(query_, searchContacts(model_->sections().flat, query_));
    else
        model_->showSections();
}

// --- letters -------------------------------------------------------------------------------------

void ContactsTab::updateIndexBar() {
    // Depends on the loading flag alone, so it has to be called after each setLoading().
    indexBar_->setVisible(!model_->loading());
}

void ContactsTab::onKeyDragged(const QString& key) {
    // A new drag may begin before the last one's timer fires, which would clear the letter in the
    // middle of it.
    letterClear_->stop();
    jumpToLetter(key);
}

// Keeps the stored key, the bar's highlight and the popup in step; the timer passes an empty key
// to clear all three. The popup is placed again in case its size changed with the key.
void ContactsTab::setCurrentLetter(const QString& key) {
    currentLetter_ = key;
    indexBar_->setCurrentKey(key);
    popup_->setKey(key);
    placeOverlays();
}

void ContactsTab::jumpToLetter(const QString& key) {
    // A drag within one letter may report it repeatedly, and each report would restart the scroll.
    // Once the timer has cleared currentLetter_, the same letter works again.
    if (key == currentLetter_) return;
    setCurrentLetter(key);
    const double offset = letterOffset(model_->sections(), key, scaledHeight(1));
    list_->animateScrollTo(int(std::lround(offset)));
}

void ContactsTab::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    placeOverlays();
}

void ContactsTab::placeOverlays() {
    // The popup is in no layout, so it is centred by hand: 80 wide in a tab of 400, it goes to x =
    // 160.
    popup_->move((width() - popup_->width()) / 2, (height() - popup_->height()) / 2);
}

// --- rows
// ------------------------------------------------------------------------------------------

void ContactsTab::onRowActivated(int row) {
    switch (model_->kindAt(row)) {
        case ContactListModel::RowKind::entry:
            // The row number itself tells openEntryRow() which entry it is, so the entry rows must
            // keep the numbers of the model's constants.
            openEntryRow(row);
            break;
        case ContactListModel::RowKind::contact:
            openContactHome(model_->entryAt(row)->map());
            break;
        case ContactListModel::RowKind::result:
            openSearchResult(model_->entryAt(row)->map());
            break;
        default:
            break;
    }
}

void ContactsTab::onRowMenu(int row) {
    if (const ContactEntry* e = model_->entryAt(row)) detachTask(showContactActionSheet(e->map()));
}

QCoro::Task<void> ContactsTab::pushAndWait(QWidget* page) {
    Navigator* navigator = Navigator::of(this);
    if (!navigator) {
        // The page was handed over to this method, so with no navigator to take it, it has to be
        // deleted here.
        delete page;
        co_return;
    }
    // No member is used after this wait, so the tab may be gone by the time the page closes;
    // callers check for that themselves.
    co_await navigator->pushForResult(slideRoute(page));
}

void ContactsTab::openEntryRow(int entryRow) {
    QPointer<ContactsTab> self(this);
    const bool wide = isWideLayout(this);
    if (wide) model_->setSelectedId({});
    switch (entryRow) {
        case ContactListModel::newFriends:
            if (wide) {
                openPage(this, new FriendRequestsPage(sync_.data(), true));
                // openPage() is not awaited, so the count is refreshed as the page opens rather
                // than when it closes.
                detachTask(loadPendingRequestCount());
            } else {
                // The pointer and the page are passed as arguments, not captured: a coroutine's
                // frame keeps its parameters, but captures stay in the lambda object, which is
                // gone at the end of this statement while the coroutine still waits. The count is
                // fetched again once the page has closed, as it may have changed meanwhile.
                detachTask([](QPointer<ContactsTab> tab, QWidget* page) -> QCoro::Task<void> {
                    co_await tab->pushAndWait(page);
                    if (tab) co_await tab->loadPendingRequestCount();
                }(self, new FriendRequestsPage(sync_.data(), false)));
            }
            break;
        case ContactListModel::savedGroups:
            if (wide)
                openPage(this, new SavedGroupsPage(sync_.data()));
            else
                pushSlidePage(this, new SavedGroupsPage(sync_.data()));
            break;
        default:
            if (wide)
                openPage(this, new ChannelsPage(sync_.data()));
            else
                pushSlidePage(this, new ChannelsPage(sync_.data()));
            break;
    }
}

void ContactsTab::openContactHome(const QJsonObject& entry) {
    if (isWideLayout(this)) {
        // The row is marked in the wide layout alone; pushing a page leaves the selection as it
        // was.
        model_->setSelectedId(entry.value(QStringLiteral("id")).toString());
        openPage(this, createUserHomePage(entry, true));
    } else {
        pushSlidePage(this, createUserHomePage(entry, false));
    }
}

void ContactsTab::openSearchResult(const QJsonObject& entry) {
    presentAdaptive(this, createUserHomePage(entry, false));
}

// The entry comes by value, since the sheet can stay open long after the caller has returned and a
// reference might then dangle.
QCoro::Task<void> ContactsTab::showContactActionSheet(QJsonObject entry) {
    QPointer<ContactsTab> self(this);
    const QVariant choice = co_await ui::showModalBottomSheet(this, new ContactActionSheet(entry));
    if (!self) co_return;
    // "添加到桌面" and "投诉" only close the sheet.
    if (choice.toString() == QLatin1String("chat")) openChatWith(entry);
}

void ContactsTab::openChatWith(const QJsonObject& entry) {
    ui::ChatRouteArgs args;
    args.conversation = entry;
    if (isWideLayout(this)) {
        args.inDetailPane = true;
        presentAdaptive(this, ui::createChatPage(args));
    } else {
        pushSlidePage(this, ui::createChatPage(args));
    }
}

void ContactsTab::openAddFriend() {
    if (isWideLayout(this)) {
        presentAdaptive(this, new AddFriendPage(sync_.data()));
        return;
    }
    QPointer<ContactsTab> self(this);
    // Arguments instead of captures for the same reason as in openEntryRow(): the lambda object
    // does not last as long as its coroutine.
    detachTask([](QPointer<ContactsTab> tab, QWidget* page) -> QCoro::Task<void> {
        co_await tab->pushAndWait(page);
        if (tab) co_await tab->loadPendingRequestCount();
    }(self, new AddFriendPage(sync_.data())));
}

}  // namespace zelvora::contacts
