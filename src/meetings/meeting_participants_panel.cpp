/*
 * Shows a meeting's participants and lets the host remove them, in a side dialog on wide layouts
 * and a bottom sheet on narrow ones. The panel joins two sources: the server's list, fetched by
 * load(), and the room's member ids, which give the online count and each row's presence. The
 * count follows the room's signal, while the rows are rebuilt only at the end of load(). Server
 * calls are coroutines, and after each wait they check that the panel still exists before touching
 * it.
 */
#include "meetings/meeting_participants_panel.h"

#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>

#include "calls/call_widgets.h"
#include "meetings/meeting_service.h"
#include "meetings/meeting_trtc.h"
#include "platform/haptics.h"
#include "render/record_fields.h"
#include "ui/alert_dialog.h"
#include "ui/curves.h"
#include "ui/modal_layer.h"
#include "ui/presentation.h"
#include "ui/toast.h"
#include "ui/tokens.h"

namespace zelvora::meetings {
namespace {

// The frames paint with this colour and the list's palette uses it too, so the two must stay the
// same for the list to blend in.
const QColor kParticipantsDark(0x1C, 0x1C, 0x1E);
const QColor kParticipantsGrey(0x9C, 0xA3, 0xAF);

// The panel beside the right edge: a thin light line on its left, a close
// button at the top right, the panel below.
class ParticipantsSideFrame : public QWidget {
public:
    explicit ParticipantsSideFrame(MeetingParticipantsPanel* panel) {
        setObjectName(QStringLiteral("MeetingParticipantsSide"));
        auto* column = new QVBoxLayout(this);
        // The left margin of 1 keeps the children off the light line that paintEvent() draws in
        // the first pixel column.
        column->setContentsMargins(1, 8, 0, 0);
        column->setSpacing(0);
        auto* top = new QHBoxLayout;
        top->setContentsMargins(0, 0, 8, 0);
        top->addStretch(1);
        auto* close = new QPushButton(QStringLiteral("✕"), this);
        close->setObjectName(QStringLiteral("participantsClose"));
        close->setAccessibleName(QStringLiteral("关闭"));
        close->setFlat(true);
        close->setCursor(Qt::PointingHandCursor);
        close->setStyleSheet(QStringLiteral(
            "QPushButton{color:white;font-size:16px;border:none;padding:6px 10px;}"
            "QPushButton:focus{background:rgba(255,255,255,30);border-radius:6px;}"));
        connect(close, &QPushButton::clicked, this, [this] {
            // The layer is looked up at the click, because the frame is built before it is handed
            // to a layer.
            if (ui::ModalLayer* layer = ui::ModalLayer::of(this)) layer->close();
        });
        top->addWidget(close);
        column->addLayout(top);
        panel->setParent(this);
        column->addWidget(panel, 1);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), kParticipantsDark);
        p.fillRect(QRect(0, 0, 1, height()), QColor(255, 255, 255, 31));
    }
};

// The dialog of the wide layout: the frame slides in from the right edge.
class ParticipantsSideLayer : public ui::ModalLayer {
public:
    explicit ParticipantsSideLayer(QWidget* frame) : ui::ModalLayer(frame) {
        setObjectName(QStringLiteral("MeetingParticipantsLayer"));
        setAccessibleName(QStringLiteral("关闭参与者面板"));
        // The opacity becomes an alpha value: 255 * 0.26 = 66.3, rounded to 66.
        setBarrierColor(QColor(0, 0, 0, qRound(255 * MeetingParticipantsFrame::kBarrierOpacity)));
        setBarrierDismissible(true);
        setEscapeDismissible(true);
        slide_.setObjectName(QStringLiteral("participantsSlide"));
        slide_.setDuration(MeetingParticipantsFrame::kSlideMs);
        slide_.setEasingCurve(ui::easeOut());
        slide_.setStartValue(1.0);
        slide_.setEndValue(0.0);
        // Each animation step stores the fraction still hidden and lays out again, so any other
        // layout during the slide continues from the same position.
        connect(&slide_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            hidden_ = v.toDouble();
            layoutContent();
        });
        slide_.start();
    }
    void layoutContent() override {
        QWidget* frame = content();
        if (!frame) return;
        // A window narrower than kSideWidth gives the frame its whole width.
        const int w = std::min(MeetingParticipantsFrame::kSideWidth, width());
        // In a window 1000 wide, w is 320; with hidden_ at 0.25 the shift is 80 and the frame's
        // left edge is at 760. At 0 it rests at 680, flush with the right edge.
        const int shift = qRound(w * hidden_);
        frame->setGeometry(width() - w + shift, 0, w, height());
    }

private:
    QVariantAnimation slide_{this};
    // Begins at 1.0 so that a layout before the first animation step leaves the frame just outside
    // the right edge.
    double hidden_ = 1.0;
};

// The bottom sheet of the narrow layout: rounded top corners and a handle.
class ParticipantsSheetFrame : public QWidget {
public:
    explicit ParticipantsSheetFrame(MeetingParticipantsPanel* panel) {
        setObjectName(QStringLiteral("MeetingParticipantsSheet"));
        // Without this the corners outside the rounded shape would be filled instead of showing
        // what lies behind the sheet.
        setAttribute(Qt::WA_TranslucentBackground);
        auto* column = new QVBoxLayout(this);
        // The top margin holds the handle, which is painted from y = 8 to 12.
        column->setContentsMargins(0, 20, 0, 0);
        panel->setParent(this);
        column->addWidget(panel, 1);
    }
    QSize sizeHint() const override {
        // Read from the window on every layout, so it follows a resize.
        const QWidget* w = window();
        // Until the frame sits inside another window, window() is the frame itself, and the hint
        // would depend on its own size. Once placed, a 400 by 800 window gives 400 by 520.
        if (!w || w == this) return {0, 0};
        return {w->width(), qRound(w->height() * MeetingParticipantsFrame::kSheetShare)};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double r = 16;
        QPainterPath shape;
        // The shape reaches 16 pixels below the widget, so its lower rounding is clipped away and
        // only the top corners look round.
        shape.addRoundedRect(QRectF(rect()).adjusted(0, 0, 0, r), r, r);
        p.fillPath(shape, kParticipantsDark);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 77));
        p.drawRoundedRect(QRectF(width() / 2.0 - 18, 8, 36, 4), 2, 2);
    }
};

}  // namespace

MeetingParticipant readMeetingParticipant(const QJsonObject& entry) {
    MeetingParticipant p;
    // An entry without a usable id or avatar gets empty strings and stays in the list; nothing is
    // dropped here.
    p.userId = render::textValue(entry, QLatin1StringView("userId")).value_or(QString());
    p.displayName = render::textValue(entry, QLatin1StringView("displayName"))
                        .value_or(QStringLiteral("未知用户"));
    p.avatarUrl = render::textValue(entry, QLatin1StringView("avatarUrl")).value_or(QString());
    p.isCreator = render::isTrue(entry.value(QLatin1StringView("isCreator")));
    return p;
}

void sortCreatorFirst(QList<MeetingParticipant>& participants) {
    std::stable_sort(participants.begin(), participants.end(),
                     [](const MeetingParticipant& a, const MeetingParticipant& b) {
                         // Two entries of the same kind compare as equal, and the stable sort then
                         // keeps their order: A, B (creator), C becomes B, A, C.
                         return a.isCreator && !b.isCreator;
                     });
}

MeetingParticipantsPanel::MeetingParticipantsPanel(QString meetingId, bool isHost,
                                                   MeetingTRTC& room, ApiClient& api,
                                                   QWidget* parent)
    : QWidget(parent), meetingId_(std::move(meetingId)), isHost_(isHost), room_(&room), api_(api) {
    setObjectName(QStringLiteral("MeetingParticipantsPanel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 8, 16, 8);
    column->setSpacing(8);
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    auto* icon = new QLabel(QStringLiteral("👥"), this);
    icon->setAccessibleName(QString());
    icon->setStyleSheet(QStringLiteral("color:white;font-size:16px;"));
    header->addWidget(icon);
    auto* title = new QLabel(QStringLiteral("参与者"), this);
    title->setObjectName(QStringLiteral("participantsTitle"));
    title->setStyleSheet(QStringLiteral("color:white;font-size:16px;font-weight:600;"));
    header->addWidget(title);
    header->addStretch(1);
    count_ = new QLabel(this);
    count_->setObjectName(QStringLiteral("participantsOnline"));
    count_->setTextFormat(Qt::PlainText);
    count_->setStyleSheet(QStringLiteral("color:#9CA3AF;font-size:13px;"));
    header->addWidget(count_);
    column->addLayout(header);

    // The pages are added in a fixed order: spinner 0, empty note 1, list 2. bodyState() and
    // rebuildRows() rely on these indexes, so a new page belongs at the end or both must change.
    // The first page added is the current one, which shows the spinner from the start.
    body_ = new QStackedWidget(this);
    auto* spinnerPage = new QWidget(body_);
    auto* spinnerBox = new QVBoxLayout(spinnerPage);
    auto* spinner = new calls::CallSpinner(20, spinnerPage);
    spinner->setAccessibleName(QStringLiteral("加载中"));
    spinnerBox->addWidget(spinner, 0, Qt::AlignCenter);
    body_->addWidget(spinnerPage);
    auto* empty = new QLabel(QStringLiteral("暂无参与者"), body_);
    empty->setObjectName(QStringLiteral("participantsEmpty"));
    empty->setAlignment(Qt::AlignCenter);
    empty->setStyleSheet(QStringLiteral("color:#9CA3AF;font-size:14px;"));
    body_->addWidget(empty);
    auto* scroll = new QScrollArea(body_);
    scroll->setObjectName(QStringLiteral("participantsList"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Opaque in the frame's colour: a see-through scroll area lets the stage's
    // video show through the rows.
    QPalette dark = scroll->palette();
    dark.setColor(QPalette::Window, kParticipantsDark);
    dark.setColor(QPalette::Base, kParticipantsDark);
    scroll->setPalette(dark);
    scroll->setStyleSheet(QStringLiteral("QScrollArea{border:none;}"));
    list_ = new QWidget;
    list_->setPalette(dark);
    list_->setAutoFillBackground(true);
    listColumn_ = new QVBoxLayout(list_);
    listColumn_->setContentsMargins(0, 0, 0, 0);
    listColumn_->setSpacing(0);
    // The stretch stays the last item; rows are inserted before it, so a short list keeps to the
    // top.
    listColumn_->addStretch(1);
    scroll->setWidget(list_);
    scroll->viewport()->setPalette(dark);
    scroll->viewport()->setAutoFillBackground(true);
    body_->addWidget(scroll);
    column->addWidget(body_, 1);

    connect(&room, &MeetingTRTC::memberIdsChanged, this, &MeetingParticipantsPanel::refreshCount);
    refreshCount();
    // Comes last because the task starts running at once and ends in rebuildRows(), which needs
    // the widgets made above.
    load();
}

QString MeetingParticipantsPanel::bodyState() const {
    switch (body_->currentIndex()) {
        case 0:
            return QStringLiteral("loading");
        case 1:
            return QStringLiteral("empty");
        default:
            return QStringLiteral("list");
    }
}

QList<MeetingParticipantRow*> MeetingParticipantsPanel::rows() const {
    // Separators are plain QWidgets, so the type filter leaves them out.
    return list_->findChildren<MeetingParticipantRow*>(QString(), Qt::FindDirectChildrenOnly);
}

void MeetingParticipantsPanel::refreshCount() {
    // The room is held by QPointer; once it is destroyed the count reads 0.
    const qsizetype online = room_ ? room_->memberIds().size() : 0;
    count_->setText(QString::number(online) + QStringLiteral(" 人在线"));
}

void MeetingParticipantsPanel::rebuildRows() {
    // Deleting a child also takes its item out of listColumn_, which leaves just the stretch, so
    // inserting can start again at 0. The deletion is immediate: with a deferred one, old rows
    // would still be in the layout and in rows().
    for (QWidget* old : list_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        delete old;
    if (loading_) {
        body_->setCurrentIndex(0);
        return;
    }
    if (participants_.isEmpty()) {
        body_->setCurrentIndex(1);
        return;
    }
    const QSet<QString> present = room_ ? room_->memberIds() : QSet<QString>();
    // Counts layout items, separators included: three participants put rows at 0, 2 and 4 and
    // lines at 1 and 3, ahead of the stretch.
    int at = 0;
    for (const MeetingParticipant& participant : participants_) {
        if (at > 0) {
            auto* line = new QWidget(list_);
            line->setFixedHeight(1);
            line->setStyleSheet(QStringLiteral("background:rgba(255,255,255,20);"));
            listColumn_->insertWidget(at++, line);
        }
        // The callback keeps a guarded panel pointer and its own copy of the participant, since
        // participants_ is replaced by the next successful load.
        QPointer<MeetingParticipantsPanel> self(this);
        auto* row = new MeetingParticipantRow(
            participant, present.contains(participant.userId), isHost_ && !participant.isCreator,
            [self, participant] {
                if (self) self->removeParticipant(participant);
            },
            list_);
        listColumn_->insertWidget(at++, row);
    }
    body_->setCurrentIndex(2);
}

QCoro::Task<void> MeetingParticipantsPanel::load() {
    QPointer<MeetingParticipantsPanel> self(this);
    // The temporary service lives until the end of the full expression, which covers the wait.
    const QJsonObject answer = co_await MeetingService(api_).getParticipants(meetingId_);
    if (!self) co_return;
    // An unsuccessful answer leaves participants_ untouched, so a failed reload shows the previous
    // list again.
    if (answer.value(QStringLiteral("success")).toBool()) {
        QList<MeetingParticipant> next;
        for (const QJsonValue& entry : answer.value(QStringLiteral("data")).toArray())
            next.append(readMeetingParticipant(entry.toObject()));
        sortCreatorFirst(next);
        participants_ = std::move(next);
    }
    // The flag is never set back to true, so a reload keeps the old rows on screen, without the
    // spinner, until the answer is in.
    loading_ = false;
    rebuildRows();
}

// The participant is taken by value because the coroutine outlives its caller: the row that
// started it may be deleted by a reload while the dialog is open.
QCoro::Task<void> MeetingParticipantsPanel::removeParticipant(MeetingParticipant participant) {
    QPointer<MeetingParticipantsPanel> self(this);
    Haptics::current().lightImpact();
    const QString message =
        QStringLiteral("确定要将 ") + participant.displayName + QStringLiteral(" 移出会议吗？");
    const bool confirmed =
        co_await ui::showAlert(this, QStringLiteral("移除参与者"), message, QStringLiteral("取消"),
                               QStringLiteral("移除"), true);
    if (!confirmed || !self) co_return;
    const QJsonObject answer =
        co_await MeetingService(api_).kickParticipant(meetingId_, participant.userId);
    if (!self) co_return;
    if (answer.value(QStringLiteral("success")).toBool()) {
        showToast(this, QStringLiteral("已移除 ") + participant.displayName,
                  ui::AppToastType::success);
        // The list is fetched again instead of dropping the entry locally, so the rows keep
        // matching what the server reports. The reload is not awaited.
        load();
        co_return;
    }
    // The server's own message is shown when it is a non-empty string, otherwise a general failure
    // text.
    const QJsonValue reason = answer.value(QStringLiteral("message"));
    const QString text = reason.isString() && !reason.toString().isEmpty()
                             ? reason.toString()
                             : QStringLiteral("操作失败");
    showToast(this, text, ui::AppToastType::error);
}

QCoro::Task<void> openMeetingParticipants(QWidget* context, QString meetingId, bool isHost,
                                          MeetingTRTC& room, ApiClient& api) {
    if (!context) co_return;
    // The panel starts without a parent; whichever frame is chosen below adopts it, and the frame
    // in turn becomes the content of a layer.
    auto* panel = new MeetingParticipantsPanel(std::move(meetingId), isHost, room, api);
    if (isWideLayout(context)) {
        ui::ModalLayer* layer = new ParticipantsSideLayer(new ParticipantsSideFrame(panel));
        co_await ui::showModal(context, layer);
        co_return;
    }
    co_await ui::showModalBottomSheet(context, new ParticipantsSheetFrame(panel));
}

}  // namespace zelvora::meetings
