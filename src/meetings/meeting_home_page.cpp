/*
 * Builds the meeting start page: create and join buttons, a code field, and the list of past
 * meetings. Creating goes through an action sheet, joining through the code field or a history
 * row, and both hand over to shared functions that get this page as their argument. The history is
 * loaded by a coroutine that runs once at construction and again when the meeting state turns idle
 * or minimised. Three flags steer it: whether a request is open, whether another was asked for
 * meanwhile, and whether a list has been shown before.
 */
#include "meetings/meeting_home_page.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "meetings/meeting_home_widgets.h"
#include "meetings/meeting_service.h"
#include "meetings/meeting_spinner.h"
#include "meetings/meeting_state.h"
#include "ui/curves.h"
#include "ui/navigator.h"
#include "ui/presentation.h"

namespace zelvora::meetings {

MeetingHomePage::MeetingHomePage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("MeetingHomePage"));
    setAccessibleName(QStringLiteral("会议"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 12, 0, 0);
    column->setSpacing(16);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 0, 16, 0);
    auto* back = new QPushButton(QStringLiteral("‹"), this);
    back->setAccessibleName(QStringLiteral("返回"));
    back->setFixedSize(36, 36);
    back->setCursor(Qt::PointingHandCursor);
    back->setStyleSheet(QStringLiteral(
        "QPushButton{background:rgba(255,255,255,51);color:white;border:none;border-radius:10px;"
        "font-size:24px;}QPushButton:focus{border:2px solid white;}"));
    connect(back, &QPushButton::clicked, this, [this] { closePage(this); });
    back_ = back;
    header->addWidget(back);
    auto* title = new QLabel(QStringLiteral("会议"), this);
    title->setStyleSheet(QStringLiteral("color:white;font-size:20px;font-weight:600;"));
    header->addWidget(title);
    header->addStretch(1);
    column->addLayout(header);

    actionRow_ = new QWidget(this);
    auto* actions = new QHBoxLayout(actionRow_);
    actions->setContentsMargins(16, 0, 16, 0);
    actions->setSpacing(12);
    create_ = new MeetingHomeActionButton(QStringLiteral("video"), QStringLiteral("创建会议"),
                                          actionRow_);
    joinMeeting_ =
        new MeetingHomeActionButton(QStringLiteral("join"), QStringLiteral("加入会议"), actionRow_);
    actions->addWidget(create_, 1);
    actions->addWidget(joinMeeting_, 1);
    connect(create_, &QAbstractButton::clicked, this, [this] { showCreateSheet(); });
    // This button doesn't join by itself. It moves the focus to the code field, and the join
    // starts from the button beside it.
    connect(joinMeeting_, &QAbstractButton::clicked, this,
            [this] { codeField_->setFocus(Qt::OtherFocusReason); });
    column->addWidget(actionRow_);

    // The panel: the code box and the history, scrolled together.
    auto* panelHolder = new QWidget(this);
    // The holder takes the height the layout has left, while the panel inside is not in a layout.
    // placePanel() sets its geometry, which allows a limited width centred in the holder.
    column->addWidget(panelHolder, 1);
    panel_ = new QWidget(panelHolder);
    panel_->setObjectName(QStringLiteral("meetingHomePanel"));
    // The attribute makes a plain QWidget draw the background of its style sheet, rounded corners
    // included.
    panel_->setAttribute(Qt::WA_StyledBackground);
    panel_->setStyleSheet(
        QStringLiteral("#meetingHomePanel{background:#F9FAFB;border-top-left-radius:20px;"
                       "border-top-right-radius:20px;}"));
    auto* panelColumn = new QVBoxLayout(panel_);
    panelColumn->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(panel_);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("meetingHomeContent"));
    content->setStyleSheet(QStringLiteral("#meetingHomeContent{background:transparent;}"));
    auto* inner = new QVBoxLayout(content);
    inner->setContentsMargins(16, 20, 16, 20);
    inner->setSpacing(16);

    codeBox_ = new QWidget(content);
    codeBox_->setObjectName(QStringLiteral("meetingCodeBox"));
    codeBox_->setAttribute(Qt::WA_StyledBackground);
    codeBox_->setStyleSheet(QStringLiteral(
        "#meetingCodeBox{background:white;border-radius:14px;border:1px solid #E5E7EB;}"));
    auto* codeRow = new QHBoxLayout(codeBox_);
    codeRow->setContentsMargins(14, 8, 8, 8);
    auto* hash = new QLabel(QStringLiteral("#"), codeBox_);
    hash->setStyleSheet(QStringLiteral("color:#3B82F6;font-size:18px;font-weight:600;"));
    codeRow->addWidget(hash);
    codeField_ = new QLineEdit(codeBox_);
    codeField_->setObjectName(QStringLiteral("meetingCodeField"));
    codeField_->setPlaceholderText(QStringLiteral("输入会议码或房间号加入"));
    codeField_->setAccessibleName(QStringLiteral("输入会议码或房间号加入"));
    codeField_->setMaxLength(6);
    // The hint only suggests a keyboard to the input method. It doesn't filter what is typed; the
    // length limit above is the only restriction set on the field here.
    codeField_->setInputMethodHints(Qt::ImhDigitsOnly);
    codeField_->setClearButtonEnabled(false);
    codeField_->setFrame(false);
    codeField_->setStyleSheet(QStringLiteral("font-size:16px;background:transparent;"));
    codeRow->addWidget(codeField_, 1);
    joinButton_ = new QPushButton(QStringLiteral("加入"), codeBox_);
    joinButton_->setObjectName(QStringLiteral("meetingJoinButton"));
    joinButton_->setFixedSize(72, 36);
    joinButton_->setCursor(Qt::PointingHandCursor);
    joinButton_->setStyleSheet(
        QStringLiteral("QPushButton{background:#3B82F6;color:white;border:none;border-radius:10px;"
                       "font-size:15px;}QPushButton:disabled{background:#93C5FD;}"
                       "QPushButton:focus{border:2px solid #1E3A8A;}"));
    // The layout sits on the button itself, so the spinner is centred over it. setJoining()
    // empties the button's text while the spinner shows, and the two don't overlap.
    auto* spinnerRow = new QHBoxLayout(joinButton_);
    spinnerRow->setContentsMargins(0, 0, 0, 0);
    spinner_ = new MeetingSpinner(Qt::white, joinButton_);
    spinnerRow->addWidget(spinner_, 0, Qt::AlignCenter);
    spinner_->hide();
    connect(joinButton_, &QPushButton::clicked, this, [this] {
        // setJoining() also disables the button, and a disabled button ignores click(), so Enter
        // in the code field can't start a second join either.
        if (!joining_) joinFromCodeField(this);
    });
    // Enter in the field joins, as the button does.
    connect(codeField_, &QLineEdit::returnPressed, joinButton_, &QPushButton::click);
    codeRow->addWidget(joinButton_);
    inner->addWidget(codeBox_);

    auto* historyTitleRow = new QHBoxLayout;
    auto* accent = new QWidget(content);
    accent->setFixedSize(4, 16);
    accent->setStyleSheet(QStringLiteral("background:#3B82F6;border-radius:2px;"));
    historyTitleRow->addWidget(accent);
    auto* historyTitle = new QLabel(QStringLiteral("历史会议"), content);
    historyTitle->setStyleSheet(QStringLiteral("font-size:16px;font-weight:600;color:#111827;"));
    historyTitleRow->addWidget(historyTitle);
    historyTitleRow->addStretch(1);
    inner->addLayout(historyTitleRow);
    historyColumn_ = new QVBoxLayout;
    historyColumn_->setSpacing(0);
    inner->addLayout(historyColumn_);
    inner->addStretch(1);
    scroll->setWidget(content);
    panelColumn->addWidget(scroll);

    // Each call places its second widget right after its first, so the calls must follow the chain
    // from front to back.
    setTabOrder(back_, create_);
    setTabOrder(create_, joinMeeting_);
    setTabOrder(joinMeeting_, codeField_);
    setTabOrder(codeField_, joinButton_);

    // The start is staggered: the action row fades in at once, the code box after 120 ms, and the
    // first history rows from 200 ms on.
    fadeIn(actionRow_, 0, 400);
    fadeIn(codeBox_, 120, 400);
    // The coroutine runs up to its first suspension inside this call and already fills the history
    // area with the spinner, so historyColumn_ must exist by now. The rest follows when the answer
    // arrives.
    loadMeetingHistory();
    // Back from a meeting, the list shows it as it is now (joined, left or ended).
    MeetingState& state = MeetingState::instance();
    connect(&state, &MeetingState::statusChanged, this, [this](MeetingStatus status) {
        if (status == MeetingStatus::idle) reloadHistory();
    });
    connect(&state, &MeetingState::minimizedChanged, this, [this](bool minimized) {
        if (minimized) reloadHistory();
    });
}

QString MeetingHomePage::codeFieldText() const {
    return codeField_->text();
}

void MeetingHomePage::setJoining(bool joining) {
    joining_ = joining;
    joinButton_->setEnabled(!joining);
    joinButton_->setText(joining ? QString() : QStringLiteral("加入"));
    // The visible text is empty while joining, so the accessible name has to carry the state.
    joinButton_->setAccessibleName(joining ? QStringLiteral("正在加入") : QStringLiteral("加入"));
    spinner_->setVisible(joining);
}

QCoro::Task<std::optional<QString>> MeetingHomePage::askTitle(int type) {
    // Type 1 is the live broadcast, as in the number showCreateSheet() passes on; other values get
    // the meeting title.
    const QString title = type == 1 ? QString::fromUtf8("新建直播") : QString::fromUtf8("新建会议");
    co_return co_await MeetingTitleDialog::open(this, title);
}

QCoro::Task<void> MeetingHomePage::showCreateSheet() {
    QPointer<MeetingHomePage> self(this);
    QStringList actions;
    // The order matters: the index of the chosen entry becomes the type below, 0 for a meeting and
    // 1 for a live broadcast.
    actions << QString::fromUtf8("新建会议") << QString::fromUtf8("新建直播");
    const int chosen = co_await MeetingActionSheet::open(this, QString(), actions);
    // The page can be destroyed while the sheet is open, so self is tested before this is used
    // again. A negative index means nothing was chosen.
    if (!self || chosen < 0) co_return;
    co_await createFromHome(this, chosen == 1 ? 1 : 0);
}

QCoro::Task<void> MeetingHomePage::loadMeetingHistory() {
    QPointer<MeetingHomePage> self(this);
    // Set before the request is sent, so that a reloadHistory() during the wait is noted instead
    // of starting a second request alongside.
    historyRequestOpen_ = true;
    // Only the first load shows the spinner; a reload keeps the rows until its answer.
    if (!historyShown_) {
        loadingHistory_ = true;
        rebuildHistory();
    }
    // The temporary service lives until the whole co_await expression is done, so it remains valid
    // while the request is pending.
    const QJsonObject answer =
        co_await MeetingService(meetingJoinEnvironment().api()).getMeetingHistory();
    // No member may be touched before this test, as the page may have been destroyed during the
    // wait.
    if (!self) co_return;
    historyRequestOpen_ = false;
    // However many reloads were asked for during the wait, they lead to one further request. The
    // flag is cleared first, or the next answer would be discarded as well.
    if (historyReloadPending_) {
        // This answer may predate what the user just did: only the next one is shown.
        historyReloadPending_ = false;
        loadMeetingHistory();
        co_return;
    }
    const QJsonValue items =
        answer.value(QStringLiteral("data")).toObject().value(QStringLiteral("items"));
    // The list is built afresh, and entries that aren't objects are left out because each row is
    // made from an object. A missing "items" leaves it empty, which shows the empty message.
    history_ = QJsonArray();
    for (const QJsonValue& v : items.toArray())
        if (v.isObject()) history_.append(v);
    loadingHistory_ = false;
    rebuildHistory();
    // Set only after the rebuild: the rows of the first list still see false and fade in, while
    // those of later lists appear at once.
    historyShown_ = true;
    Q_EMIT historyLoaded();
}

void MeetingHomePage::reloadHistory() {
    // Starting a second request here could let the older answer arrive last and overwrite the
    // newer one.
    if (historyRequestOpen_) {
        historyReloadPending_ = true;
        return;
    }
    loadMeetingHistory();
}

void MeetingHomePage::rebuildHistory() {
    // takeAt() only detaches the item, so the item and its widget are deleted separately.
    // deleteLater() lets a row finish an event it is still handling.
    while (QLayoutItem* item = historyColumn_->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    // The old widgets are on their way out, so the pointers to them are dropped before any return
    // below.
    rows_.clear();
    empty_ = nullptr;
    loadingView_ = nullptr;
    if (loadingHistory_) {
        loadingView_ = new MeetingSpinner(QColor(0x3B, 0x82, 0xF6));
        historyColumn_->addWidget(loadingView_, 0, Qt::AlignHCenter);
        return;
    }
    if (history_.isEmpty()) {
        empty_ = new QLabel(QStringLiteral("暂无历史会议"));
        empty_->setObjectName(QStringLiteral("meetingHistoryEmpty"));
        empty_->setAlignment(Qt::AlignCenter);
        empty_->setStyleSheet(QStringLiteral("color:#9CA3AF;font-size:14px;padding:32px;"));
        historyColumn_->addWidget(empty_);
        return;
    }
    for (int i = 0; i < history_.size(); ++i) {
        auto* row = new MeetingHistoryItem(history_[i].toObject());
        // The connection ends with either the page or the row, so the captured row is still alive
        // whenever the lambda runs.
        connect(row, &QAbstractButton::clicked, this,
                [this, row] { joinFromHistory(this, row->entry()); });
        historyColumn_->addWidget(row);
        rows_.append(row);
        // Rows follow each other at 50 ms: the first starts after 200 ms, the fourth after 350 ms.
        if (!historyShown_) fadeIn(row, 200 + 50 * i, 300);
    }
}

void MeetingHomePage::fadeIn(QWidget* w, int delayMs, int durationMs) {
    auto* effect = new QGraphicsOpacityEffect(w);
    // Zero opacity applies at once, so the widget stays unseen during the delay instead of
    // flashing up before its fade.
    effect->setOpacity(0.0);
    w->setGraphicsEffect(effect);
    auto* fade = new QPropertyAnimation(effect, "opacity", w);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->setDuration(durationMs);
    fade->setEasingCurve(ui::cubicBezier(0.215, 0.61, 0.355, 1.0));
    // The effect goes once the fade ends: nothing stays composited.
    connect(fade, &QPropertyAnimation::finished, w, [w] { w->setGraphicsEffect(nullptr); });
    // The timer uses the animation as context, and the animation is a child of the widget. If the
    // widget is deleted during the delay, as rebuildHistory() may do, the start is cancelled with
    // it.
    QTimer::singleShot(delayMs, fade,
                       [fade] { fade->start(QAbstractAnimation::DeleteWhenStopped); });
}

void MeetingHomePage::placePanel() {
    QWidget* holder = panel_->parentWidget();
    const int width =
        isWideLayout(this) ? std::min(holder->width(), kPanelMaxWidth) : holder->width();
    // On a wide layout the width is capped and the remainder split evenly on both sides; otherwise
    // the panel fills the holder.
    panel_->setGeometry((holder->width() - width) / 2, 0, width, holder->height());
}

void MeetingHomePage::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // The holder gets its new size from the layout, which may not have run yet at this point.
    // Waiting for the next turn of the event loop lets placePanel() read the final size.
    QTimer::singleShot(0, this, [this] { placePanel(); });
}

void MeetingHomePage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QLinearGradient band(0, 0, width(), 240);
    band.setColorAt(0, QColor(0x3B, 0x82, 0xF6));
    band.setColorAt(1, QColor(0x63, 0x66, 0xF1));
    // On a page lower than 240 pixels the band is cut and the area below is empty: height 200
    // gives a band of 200 and a rest of 0.
    p.fillRect(QRect(0, 0, width(), std::min(height(), 240)), band);
    // This is the panel's own colour, so beside a narrower panel the lower part of the page blends
    // in with it.
    p.fillRect(QRect(0, 240, width(), std::max(0, height() - 240)), QColor(0xF9, 0xFA, 0xFB));
}

}  // namespace zelvora::meetings
