#include "meetings/meeting_page.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "calls/call_enums.h"
#include "meetings/meeting_room_services.h"
#include "meetings/meeting_session.h"
#include "meetings/meeting_state.h"
#include "meetings/meeting_trtc.h"
#include "meetings/meeting_video_grid.h"
#include "meetings/network_notice_banner.h"
#include "ui/presentation.h"

namespace zelvora::meetings {

MeetingNetworkRow meetingNetworkRow(int level) {
    const QColor green(0x22, 0xC5, 0x5E);
    const QColor amber(0xF5, 0x9E, 0x0B);
    const QColor red(0xEF, 0x44, 0x44);
    switch (networkQualityFromNumber(level)) {
        case NetworkQualityLevel::excellent:
        case NetworkQualityLevel::good:
            return {QStringLiteral("网络良好"), 3, green};
        case NetworkQualityLevel::poor:
            return {QStringLiteral("网络一般"), 2, amber};
        case NetworkQualityLevel::bad:
            return {QStringLiteral("网络较差"), 1, red};
        case NetworkQualityLevel::vBad:
            return {QStringLiteral("网络很差"), 1, red};
        case NetworkQualityLevel::down:
            return {QStringLiteral("网络断开"), 0, red};
        case NetworkQualityLevel::unknown:
            break;
    }
    return {QStringLiteral("检测中"), 0, QColor(0x9C, 0xA3, 0xAF)};
}

// --- bottom-bar button ------------------------------------------------------------------

MeetingBarButton::MeetingBarButton(const QString& icon, const QString& label, QWidget* parent)
    : QAbstractButton(parent), icon_(icon) {
    setText(label);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(label);
}

void MeetingBarButton::setIcon(const QString& icon) {
    icon_ = icon;
    update();
}

void MeetingBarButton::setActive(bool active) {
    active_ = active;
    update();
}

void MeetingBarButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int d = qMin(width(), 48);
    const QRectF circle((width() - d) / 2.0, 0, d, d);
    const QColor fill = fill_ ? *fill_ : active_ ? QColor(Qt::white) : QColor(255, 255, 255, 31);
    const QColor ink = iconColor_ ? *iconColor_ : active_ ? QColor(Qt::black) : QColor(Qt::white);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(circle);
    p.setPen(ink);
    p.drawText(circle, Qt::AlignCenter, icon_);
    p.setPen(QColor(0xD1, 0xD5, 0xDB));
    p.drawText(QRectF(0, d + 4, width(), height() - d - 4), Qt::AlignHCenter | Qt::AlignTop,
               text());
}

// --- page -------------------------------------------------------------------------------

MeetingPage::MeetingPage(QWidget* parent)
    : MeetingPage(MeetingState::instance(), MeetingTRTC::instance(), MeetingSession::instance(),
                  parent) {}

MeetingPage::MeetingPage(MeetingState& state, MeetingTRTC& room, MeetingSession& session,
                         QWidget* parent)
    : QWidget(parent), state_(state), room_(room), session_(session) {
    setObjectName(QStringLiteral("meetingPage"));
    connect(&session_, &MeetingSession::micSwitchRequested, this, [this](bool on) {
        micOn_ = on;
        refreshMic();
    });
    connect(&session_, &MeetingSession::cameraSwitchRequested, this, [this](bool on) {
        cameraOn_ = on;
        refreshCamera();
    });
    connect(&session_, &MeetingSession::closeRequested, this, [this] { closePage(this); });
    build();
}

void MeetingPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (started_ || !state_.currentMeeting()) return;
    started_ = true;
    session_.start();
}

void MeetingPage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, QColor(0x12, 0x12, 0x1C));
    gradient.setColorAt(1, QColor(0x08, 0x08, 0x0E));
    p.fillRect(rect(), gradient);
}

MeetingBarButton* MeetingPage::barButton(const QString& label) const {
    for (MeetingBarButton* b : bar_)
        if (b->text() == label) return b;
    return nullptr;
}

void MeetingPage::build() {
    if (!state_.currentMeeting()) return;  // nothing to show, nothing to press
    const MeetingInfo& meeting = *state_.currentMeeting();
    const bool liveAudience = meeting.isLive() && !meeting.isCreator;

    content_ = new QWidget(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(content_);
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(12, 8, 12, 16);
    column->setSpacing(8);
    column->addWidget(buildHeader());
    column->addWidget(buildStage(liveAudience), 1);
    column->addWidget(buildBottomBar(liveAudience));
}

QWidget* MeetingPage::buildHeader() {
    const MeetingInfo& meeting = *state_.currentMeeting();
    auto* header = new QWidget(content_);
    header->setObjectName(QStringLiteral("meetingHeader"));
    header->setAttribute(Qt::WA_StyledBackground);
    header->setStyleSheet(QStringLiteral(
        "#meetingHeader{background:rgba(20,20,30,0.72);border:1px solid rgba(255,255,255,0.08);"
        "border-radius:14px;}"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(10);

    auto* minimize = new QPushButton(QStringLiteral("—"), header);
    minimize->setAccessibleName(QStringLiteral("minimize"));
    minimize->setFixedSize(32, 32);
    minimize->setStyleSheet(QStringLiteral(
        "QPushButton{background:rgba(255,255,255,0.12);border-radius:16px;color:white;}"));
    connect(minimize, &QPushButton::clicked, this, [this] { session_.minimize(); });
    minimize_ = minimize;
    row->addWidget(minimize);

    auto* block = new QVBoxLayout;
    block->setSpacing(2);
    title_ = new QLabel(header);
    title_->setStyleSheet(QStringLiteral("color:white;font-weight:600;background:transparent;"));
    title_->setText(title_->fontMetrics().elidedText(meeting.title, Qt::ElideRight, 220));
    title_->setToolTip(meeting.title);
    sub_ = new QLabel(header);
    sub_->setStyleSheet(QStringLiteral("color:#9CA3AF;font-size:11px;background:transparent;"));
    block->addWidget(title_);
    block->addWidget(sub_);
    row->addLayout(block, 1);
    refreshSubLine();
    connect(&room_, &MeetingTRTC::memberIdsChanged, this, &MeetingPage::refreshSubLine);

    auto* network = new QPushButton(header);
    network->setFlat(true);
    network->setFixedSize(28, 24);
    network_ = network;
    connect(network, &QPushButton::clicked, this, [this] {
        const MeetingNetworkRow r = meetingNetworkRow(room_.networkLevel());
        auto* popup = new QLabel(r.label, this, Qt::Popup);
        popup->setAttribute(Qt::WA_DeleteOnClose);
        popup->setAlignment(Qt::AlignCenter);
        popup->setStyleSheet(QStringLiteral("background:#1F1F2B;border-radius:12px;padding:12px;"
                                            "color:%1;")
                                 .arg(r.color.name()));
        popup->adjustSize();
        popup->move(
            mapToGlobal(QPoint((width() - popup->width()) / 2, height() - popup->height() - 16)));
        popup->show();
    });
    row->addWidget(network);
    refreshNetwork();
    connect(&room_, &MeetingTRTC::networkLevelChanged, this, &MeetingPage::refreshNetwork);

    duration_ = new QLabel(header);
    // Digits of one width, so the chip does not jitter every second.
    QFont tabular = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    tabular.setPointSizeF(duration_->font().pointSizeF());
    duration_->setFont(tabular);
    duration_->setStyleSheet(QStringLiteral(
        "color:white;background:rgba(255,255,255,0.12);border-radius:8px;padding:2px 6px;"));
    row->addWidget(duration_);
    refreshDuration();
    connect(&state_, &MeetingState::elapsedSecondsChanged, this, &MeetingPage::refreshDuration);
    addLinkMicFeatures(row);
    return header;
}

QWidget* MeetingPage::buildStage(bool liveAudience) {
    auto* area = new QWidget(content_);
    auto* stack = new QVBoxLayout(area);
    stack->setContentsMargins(0, 0, 0, 0);
    if (liveAudience) {
        auto* card = new QWidget(area);
        card->setObjectName(QStringLiteral("meetingWaiting"));
        card->setAttribute(Qt::WA_StyledBackground);
        card->setStyleSheet(
            QStringLiteral("#meetingWaiting{background:#16161F;border-radius:16px;}"));
        auto* col = new QVBoxLayout(card);
        col->setAlignment(Qt::AlignCenter);
        auto* text = new QLabel(QStringLiteral("等待主播开始..."), card);
        text->setStyleSheet(QStringLiteral("color:#9CA3AF;background:transparent;"));
        waiting_ = new QLabel(card);
        waiting_->setStyleSheet(QStringLiteral("color:#D1D5DB;background:transparent;"));
        auto online = [this] {
            waiting_->setText(QString::number(room_.memberIds().size()) +
                              QStringLiteral(" 人在线"));
        };
        online();
        connect(&room_, &MeetingTRTC::memberIdsChanged, waiting_, online);
        col->addWidget(text, 0, Qt::AlignHCenter);
        col->addWidget(waiting_, 0, Qt::AlignHCenter);
        stack->addWidget(card);
    } else {
        grid_ = new MeetingVideoGrid(room_, area);
        grid_->setHost(state_.currentMeeting()->isCreator, state_.currentMeeting()->id);
        grid_->setLive(state_.currentMeeting()->isLive());
        stack->addWidget(grid_);
    }
    auto* banner = new NetworkNoticeBanner(room_, area);
    banner->move(12, 8);
    addMediaFeatures(area);
    addHandFeatures(area);
    addChatFeatures(area);
    return area;
}

QWidget* MeetingPage::buildBottomBar(bool liveAudience) {
    auto* bar = new QWidget(content_);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    const QColor red(0xEF, 0x44, 0x44);
    auto add = [&](const QString& icon, const QString& label) {
        auto* b = new MeetingBarButton(icon, label, bar);
        bar_.append(b);
        row->addWidget(b);
        return b;
    };
    if (!liveAudience) {
        MeetingBarButton* mic = add(QStringLiteral("🎤"), QStringLiteral("麦克风"));
        connect(mic, &QAbstractButton::clicked, this, [this] {
            if (MuteControlService::instance().mutedByHost()) return;
            micOn_ = !micOn_;
            refreshMic();
            room_.toggleMute();
        });
        connect(&MuteControlService::instance(), &MuteControlService::mutedByHostChanged, this,
                &MeetingPage::refreshMic);
        MeetingBarButton* camera = add(QStringLiteral("📷"), QStringLiteral("摄像头"));
        connect(camera, &QAbstractButton::clicked, this, [this] {
            cameraOn_ = !cameraOn_;
            refreshCamera();
            room_.toggleCamera();
        });
        refreshMic();
        refreshCamera();
    }
    MeetingBarButton* out =
        add(QStringLiteral("✕"), liveAudience ? QStringLiteral("离开") : QStringLiteral("结束"));
    out->setFill(red);
    out->setIconColor(QColor(Qt::white));
    connect(out, &QAbstractButton::clicked, this, [this] { session_.leave(this); });
    return bar;
}

void MeetingPage::refreshSubLine() {
    const MeetingInfo& meeting = *state_.currentMeeting();
    const QString count = QString::number(room_.memberIds().size()) +
                          (meeting.isLive() ? QStringLiteral(" 在线") : QStringLiteral(" 人"));
    const QString online = QStringLiteral("👤 ") + count;
    sub_->setText(meeting.isLive() ? online : meeting.code + QStringLiteral(" • ") + online);
}

void MeetingPage::refreshNetwork() {
    const int level = room_.networkLevel();
    const MeetingNetworkRow r = meetingNetworkRow(level);
    const bool down = networkQualityFromNumber(level) == NetworkQualityLevel::down;
    QPixmap pix(16, 12);
    pix.fill(Qt::transparent);
    QPainter p(&pix);
    if (down) {
        p.setPen(QPen(r.color, 2));
        p.drawLine(2, 2, 14, 10);
        p.drawLine(2, 10, 14, 2);
    } else {
        for (int i = 0; i < 3; ++i) {
            const int h = 4 + i * 4;
            p.fillRect(i * 6, 12 - h, 4, h, i < r.bars ? r.color : QColor(255, 255, 255, 50));
        }
    }
    p.end();
    network_->setIcon(QIcon(pix));
    network_->setAccessibleName(r.label);
}

void MeetingPage::refreshDuration() {
    duration_->setText(calls::formatCallDuration(state_.elapsedSeconds()));
}

void MeetingPage::refreshMic() {
    if (auto* b = barButton(QStringLiteral("麦克风"))) {
        const bool active = micOn_ && !MuteControlService::instance().mutedByHost();
        b->setActive(active);
        b->setIcon(active ? QStringLiteral("🎤") : QStringLiteral("🔇"));
    }
}

void MeetingPage::refreshCamera() {
    if (auto* b = barButton(QStringLiteral("摄像头"))) {
        b->setActive(cameraOn_);
        b->setIcon(cameraOn_ ? QStringLiteral("📷") : QStringLiteral("🚫"));
    }
}

void MeetingPage::openMoreSheet() {}

void MeetingPage::openDevicePicker() {}

}  // namespace zelvora::meetings
