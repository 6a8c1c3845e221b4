#include "meetings/meeting_chat_sheet.h"

#include <QPainter>
#include <QPainterPath>

#include "meetings/meeting_chat_service.h"
#include "ui/modal_layer.h"
#include "ui/tokens.h"

namespace zelvora::meetings {

MeetingChatPanel::MeetingChatPanel(qint64 meetingId, QWidget* parent)
    : QWidget(parent), meetingId_(meetingId) {
    setObjectName(QStringLiteral("MeetingChatPanel"));
    setAccessibleName(QStringLiteral("聊天"));
}

MeetingChatPanel::~MeetingChatPanel() {
    MeetingChatService::instance().markPanelClosed();
}

void MeetingChatPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double r = AppRadius::r16();
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0, 0, 0, r), r, r);
    p.fillPath(shape, QColor(0x1C, 0x1C, 0x1E));
    p.setPen(Qt::white);
    p.setFont(textStyle30Medium().font());
    p.drawText(QRectF(0, 0, width(), scaledHeight(48)), Qt::AlignCenter, QStringLiteral("聊天"));
}

MeetingChatSheet::MeetingChatSheet(qint64 meetingId, QWidget* parent)
    : QWidget(parent), panel_(new MeetingChatPanel(meetingId, this)) {
    setObjectName(QStringLiteral("MeetingChatSheet"));
    setAttribute(Qt::WA_TranslucentBackground);
}

QSize MeetingChatSheet::sizeHint() const {
    // Taken from the window on every layout, so it follows a resize.
    const QWidget* w = window();
    const int windowHeight = w && w != this ? w->height() : 0;
    return QSize(w && w != this ? w->width() : 0, qRound(windowHeight * kHeightShare));
}

void MeetingChatSheet::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    panel_->setGeometry(rect());
}

QCoro::Task<void> openMeetingChatSheet(QWidget* context, qint64 meetingId) {
    MeetingChatService::instance().markPanelOpen();
    co_await ui::showModalBottomSheet(context, new MeetingChatSheet(meetingId));
    MeetingChatService::instance().markPanelClosed();
}

}  // namespace zelvora::meetings
