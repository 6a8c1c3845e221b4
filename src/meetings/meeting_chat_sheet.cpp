#include "meetings/meeting_chat_sheet.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>

#include "meetings/meeting_chat_list.h"
#include "meetings/meeting_chat_service.h"
#include "meetings/meeting_join.h"
#include "ui/accessibility.h"
#include "ui/curves.h"
#include "ui/modal_layer.h"
#include "ui/tokens.h"
#include "ui/widgets/focus_ring.h"
#include "ui/widgets/thin_scroll_bar.h"

namespace zelvora::meetings {
namespace {

const QColor kChatPanelBackground(0x1C, 0x1C, 0x1E);

int chatGraphemeCount(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int n = 0;
    while (finder.toNextBoundary() > 0) ++n;
    return n;
}

QLabel* chatPlainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace

MeetingChatInput::MeetingChatInput(QWidget* parent) : QPlainTextEdit(parent) {
    setObjectName(QStringLiteral("MeetingChatInput"));
    setPlaceholderText(QStringLiteral("发送消息..."));
    setAccessibleName(QStringLiteral("发送消息"));
    setFrameShape(QFrame::NoFrame);
    setTabChangesFocus(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Past three lines the text scrolls under the caret and the wheel.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFont(TextStyle{14}.font());
    document()->setDocumentMargin(8);
    setStyleSheet(
        QStringLiteral("QPlainTextEdit{background:#2C2C2E;color:white;border-radius:"
                       "10px;}"));
    connect(document(), &QTextDocument::contentsChange, this,
            [this](int position, int, int added) { keepWithinLimit(position, added); });
    connect(document(), &QTextDocument::contentsChanged, this, [this] { fitHeight(); });
    fitHeight();
}

void MeetingChatInput::keepWithinLimit(int position, int added) {
    if (trimming_) return;
    const QString text = toPlainText();
    int excess = chatGraphemeCount(text) - kMaxLength;
    if (excess <= 0) return;
    trimming_ = true;
    // What was just put in gives way, from its end, whole characters at a time.
    const int insertedEnd = std::min(int(text.size()), position + added);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(insertedEnd);
    int cut = insertedEnd;
    while (excess > 0 && cut > position) {
        const int previous = int(finder.toPreviousBoundary());
        if (previous < position || previous < 0) break;
        cut = previous;
        --excess;
    }
    QTextCursor c(document());
    c.setPosition(cut);
    c.setPosition(insertedEnd, QTextCursor::KeepAnchor);
    c.removeSelectedText();
    if (excess > 0) {
        // Not from an insertion (a whole new value): the end goes.
        const QString now = toPlainText();
        QTextBoundaryFinder tail(QTextBoundaryFinder::Grapheme, now);
        tail.toEnd();
        int from = int(now.size());
        for (; excess > 0 && from > 0; --excess) from = int(tail.toPreviousBoundary());
        QTextCursor t(document());
        t.setPosition(from);
        t.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        t.removeSelectedText();
    }
    QTextCursor caret = textCursor();
    caret.setPosition(std::min(cut, int(document()->characterCount()) - 1));
    setTextCursor(caret);
    trimming_ = false;
}

int MeetingChatInput::shownLines() const {
    int lines = 0;
    for (QTextBlock b = document()->firstBlock(); b.isValid(); b = b.next()) {
        const QTextLayout* layout = b.layout();
        lines += layout && layout->lineCount() > 0 ? layout->lineCount() : 1;
        if (lines >= kMaxLines) break;
    }
    return std::clamp(lines, 1, kMaxLines);
}

QSize MeetingChatInput::sizeHint() const {
    const int line = fontMetrics().lineSpacing();
    const int margins = int(2 * document()->documentMargin()) + 2 * frameWidth();
    return {200, shownLines() * line + margins};
}

void MeetingChatInput::fitHeight() {
    const int h = sizeHint().height();
    if (h != height() || minimumHeight() != h) setFixedHeight(h);
}

void MeetingChatInput::resizeEvent(QResizeEvent* e) {
    QPlainTextEdit::resizeEvent(e);
    // A new width wraps the text anew: the line count may change.
    QTimer::singleShot(0, this, [this] { fitHeight(); });
}

void MeetingChatInput::keyPressEvent(QKeyEvent* e) {
    if (ui::isEnterKey(e) && !(e->modifiers() & Qt::ShiftModifier)) {
        e->accept();
        Q_EMIT submitted();
        return;
    }
    QPlainTextEdit::keyPressEvent(e);
}

MeetingChatSendButton::MeetingChatSendButton(QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("MeetingChatSendButton"));
    setAccessibleName(QStringLiteral("发送"));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(40, 40);
}

void MeetingChatSendButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    QColor fill = AppPalette::primaryBlue();
    if (isDown()) fill = fill.darker(120);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(box, 10, 10);
    // A paper plane pointing up and to the right.
    const QPointF c = box.center();
    const double s = box.width() * 0.28;
    QPainterPath plane;
    plane.moveTo(c + QPointF(s, -s));
    plane.lineTo(c + QPointF(-s, -s * 0.1));
    plane.lineTo(c + QPointF(-s * 0.15, s * 0.15));
    plane.lineTo(c + QPointF(s * 0.1, s));
    plane.closeSubpath();
    p.setBrush(Qt::white);
    p.drawPath(plane);
    p.setPen(QPen(fill, 1.5));
    p.drawLine(c + QPointF(s, -s), c + QPointF(-s * 0.15, s * 0.15));
    if (hasFocus()) ui::paintFocusRing(p, box, 10, QColor(Qt::white));
}

void MeetingChatSendButton::keyPressEvent(QKeyEvent* e) {
    if (ui::isEnterKey(e)) {
        e->accept();
        click();
        return;
    }
    QAbstractButton::keyPressEvent(e);
}

MeetingChatPanel::MeetingChatPanel(QString meetingId, QWidget* parent)
    : MeetingChatPanel(
          MeetingChatService::instance(), std::move(meetingId),
          meetingJoinEnvironment().myUserId ? meetingJoinEnvironment().myUserId() : QString(),
          parent) {}

MeetingChatPanel::MeetingChatPanel(MeetingChatService& service, QString meetingId, QString myUserId,
                                   QWidget* parent)
    : QWidget(parent), service_(service), meetingId_(std::move(meetingId)) {
    setObjectName(QStringLiteral("MeetingChatPanel"));
    setAccessibleName(QStringLiteral("会议聊天"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(16, 12, 16, 12);
    col->setSpacing(8);

    auto* header = new QHBoxLayout;
    auto* title = chatPlainLabel(QStringLiteral("会议聊天"), this);
    title->setFont(textStyle30Medium().font());
    title->setStyleSheet(QStringLiteral("color:white;background:transparent;"));
    count_ = chatPlainLabel(QString(), this);
    count_->setObjectName(QStringLiteral("MeetingChatCount"));
    count_->setFont(TextStyle{12}.font());
    count_->setStyleSheet(QStringLiteral("color:#8E8E93;background:transparent;"));
    header->addWidget(title);
    header->addStretch(1);
    header->addWidget(count_);
    col->addLayout(header);

    body_ = new QStackedWidget(this);
    empty_ = chatPlainLabel(QStringLiteral("暂无消息"), body_);
    empty_->setObjectName(QStringLiteral("MeetingChatEmpty"));
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setStyleSheet(QStringLiteral("color:#8E8E93;background:transparent;"));
    list_ = new QListView(body_);
    list_->setObjectName(QStringLiteral("MeetingChatList"));
    list_->setAccessibleName(QStringLiteral("聊天消息"));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Long bursts are laid out a batch at a time, between other events.
    list_->setLayoutMode(QListView::Batched);
    list_->setBatchSize(100);
    list_->setStyleSheet(QStringLiteral("QListView{background:transparent;}"));
    ui::useThinScrollBars(list_);
    model_ = new MeetingChatModel(service_, std::move(myUserId), this);
    list_->setModel(model_);
    list_->setItemDelegate(new MeetingChatDelegate(model_, list_));
    body_->addWidget(empty_);
    body_->addWidget(list_);
    col->addWidget(body_, 1);

    auto* bar = new QHBoxLayout;
    bar->setSpacing(8);
    input_ = new MeetingChatInput(this);
    send_ = new MeetingChatSendButton(this);
    bar->addWidget(input_, 1, Qt::AlignBottom);
    bar->addWidget(send_, 0, Qt::AlignBottom);
    col->addLayout(bar);
    setTabOrder(input_, send_);
    setTabOrder(send_, list_);

    scroll_ = new QVariantAnimation(this);
    scroll_->setDuration(kScrollMs);
    scroll_->setEasingCurve(ui::easeOut());
    connect(scroll_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { list_->verticalScrollBar()->setValue(v.toInt()); });
    connect(scroll_, &QVariantAnimation::finished, this, [this] {
        // The list may have grown while it moved.
        scrollToEnd();
    });
    connect(list_->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] {
        if (following_) scrollToEnd();
    });

    connect(input_, &MeetingChatInput::submitted, this, &MeetingChatPanel::submit);
    connect(send_, &QAbstractButton::clicked, this, &MeetingChatPanel::submit);
    connect(model_, &QAbstractItemModel::rowsInserted, this, [this] {
        refresh();
        followEnd();
    });
    connect(model_, &QAbstractItemModel::modelReset, this, [this] {
        refresh();
        followEnd();
    });
    refresh();
    followEnd();
}

MeetingChatPanel::~MeetingChatPanel() {
    service_.markPanelClosed();
}

bool MeetingChatPanel::scrollingToEnd() const {
    return following_;
}

void MeetingChatPanel::refresh() {
    const int n = model_->rowCount();
    count_->setText(QString::number(n) + QStringLiteral(" 条消息"));
    body_->setCurrentWidget(n == 0 ? static_cast<QWidget*>(empty_) : list_);
}

void MeetingChatPanel::submit() {
    const QString text = input_->toPlainText();
    if (text.trimmed().isEmpty()) return;
    service_.sendMessage(meetingId_, text);
    input_->clear();
    input_->setFocus(Qt::OtherFocusReason);
}

void MeetingChatPanel::followEnd() {
    // After the change is laid out: the view lays its rows out in its own
    // (posted) pass, and every range change while following moves the target.
    following_ = true;
    if (followQueued_) return;
    followQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        followQueued_ = false;
        scrollToEnd();
    });
}

void MeetingChatPanel::scrollToEnd() {
    QScrollBar* bar = list_->verticalScrollBar();
    const int rows = model_->rowCount();
    if (!list_->isVisible() || rows == 0) {
        following_ = false;
        return;
    }
    if (scroll_->state() == QAbstractAnimation::Running) {
        if (scroll_->endValue().toInt() == bar->maximum()) return;
        scroll_->stop();
    }
    if (bar->value() == bar->maximum()) {
        const QRect last = list_->visualRect(model_->index(rows - 1));
        if (last.isValid() && list_->viewport()->rect().intersects(last)) {
            following_ = false;
            return;
        }
        // The rows are not all laid out yet (that goes a batch at a time):
        // look again on the next frame.
        following_ = true;
        if (!retryQueued_) {
            retryQueued_ = true;
            QTimer::singleShot(16, this, [this] {
                retryQueued_ = false;
                if (following_) scrollToEnd();
            });
        }
        return;
    }
    following_ = true;
    scroll_->setStartValue(bar->value());
    scroll_->setEndValue(bar->maximum());
    scroll_->start();
}

void MeetingChatPanel::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // Opened to write: the keyboard goes to the input.
    QTimer::singleShot(0, input_, [input = input_] { input->setFocus(Qt::OtherFocusReason); });
    followEnd();
}

void MeetingChatPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double r = AppRadius::r16();
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0, 0, 0, r), r, r);
    p.fillPath(shape, kChatPanelBackground);
}

MeetingChatSheet::MeetingChatSheet(QString meetingId, QWidget* parent)
    : MeetingChatSheet(new MeetingChatPanel(std::move(meetingId)), parent) {}

MeetingChatSheet::MeetingChatSheet(MeetingChatPanel* panel, QWidget* parent)
    : QWidget(parent), panel_(panel) {
    panel_->setParent(this);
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

QCoro::Task<void> openMeetingChatSheet(QWidget* context, QString meetingId) {
    MeetingChatService::instance().markPanelOpen();
    co_await ui::showModalBottomSheet(context, new MeetingChatSheet(meetingId));
    MeetingChatService::instance().markPanelClosed();
}

}  // namespace zelvora::meetings
