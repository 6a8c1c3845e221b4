/*
 * Draws and runs the report sheet, from choosing a reason to the thank-you dialog.
 * showReportDialog puts a ReportDialog in a bottom sheet layer; row taps go through selectReason,
 * and the submit button starts submitReport, which posts through ReportApi. While that request is
 * out, setSubmitting keeps the guard flag, the spinner and the enabled state in step. A success
 * closes the sheet's layer before the thanks dialog is raised, so code after an await must not
 * assume that the sheet still exists.
 */
#include "chat/selection/report_dialog.h"

#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QVBoxLayout>

#include "chat/page/text_insertion.h"
#include "chat/selection/report_api.h"
#include "chat/selection/selection_glyphs.h"
#include "chat/selection/tap_row.h"
#include "ui/icons/icon_set.h"
#include "ui/modal_layer.h"
#include "ui/toast.h"
#include "ui/tokens.h"
#include "ui/widgets/focus_ring.h"

namespace zelvora::chat {

namespace {
const QColor kRed(255, 59, 48);

QFont fontOf(double size, int weight) {
    TextStyle s;
    s.size = size;
    s.weight = weight;
    return s.font();
}

// A reason: its text, highlighted and ticked while chosen.
class ReasonRow : public TapRow {
public:
    explicit ReasonRow(QWidget* parent) : TapRow(parent) { setCheckable(true); }

protected:
    void paintEvent(QPaintEvent* e) override {
        // The tint goes down before the base class paints, so whatever TapRow draws lands on top
        // of it.
        if (isChecked()) {
            QPainter p(this);
            QColor tint = AppPalette::primaryBlue();
            tint.setAlphaF(0.08);
            p.fillRect(rect(), tint);
        }
        TapRow::paintEvent(e);
    }
    void nextCheckState() override {}  // the dialog decides what is chosen
};

}  // namespace

// --- ReportSubmitButton -------------------------------------------------------

ReportSubmitButton::ReportSubmitButton(QWidget* parent) : QAbstractButton(parent) {
    setText(QStringLiteral("提交举报"));
    setAccessibleName(QStringLiteral("提交举报"));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setFont(fontOf(16, 600));
    spin_.setStartValue(0.0);
    spin_.setEndValue(360.0);
    // One turn takes 900 ms, and a loop count of -1 repeats it until stop() is called.
    spin_.setDuration(900);
    spin_.setLoopCount(-1);
    connect(&spin_, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

void ReportSubmitButton::setBusy(bool busy) {
    // Repeating the current state returns early, so a running spinner is not started anew and the
    // accessible description stays as it is.
    if (busy == busy_) return;
    busy_ = busy;
    setAccessibleDescription(busy ? QStringLiteral("提交中") : QString());
    if (busy)
        spin_.start();
    else
        spin_.stop();
    update();
}

QSize ReportSubmitButton::sizeHint() const {
    return {scaledWidthPx(200), scaledHeightPx(48)};
}

void ReportSubmitButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = kRed;
    // setSubmitting disables the button and marks it busy together. Only a button that is disabled
    // without being busy is dimmed, so the white spinner keeps a full red behind it.
    if (!isEnabled() && !busy_) fill.setAlphaF(0.5);
    if (isDown()) fill = fill.darker(110);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    const QRectF box(rect());
    p.drawRoundedRect(box, scaledRadius(12), scaledRadius(12));
    if (busy_) {
        const double r = scaledWidthPx(10);
        const QRectF arc(box.center().x() - r, box.center().y() - r, 2 * r, 2 * r);
        p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // QPainter measures arcs in sixteenths of a degree, and positive angles run
        // counterclockwise. The minus sign makes the spinner turn clockwise: a value of 90 gives a
        // start of -1440. The span of 270 * 16 draws three quarters of the circle.
        const int start = -qRound(spin_.currentValue().toDouble() * 16);
        p.drawArc(arc, start, 270 * 16);
    } else {
        p.setPen(Qt::white);
        p.setFont(font());
        p.drawText(box, Qt::AlignCenter, text());
    }
    if (hasFocus()) ui::paintFocusRing(p, box.adjusted(1, 1, -1, -1), scaledRadius(12));
}

// --- ReportDialog ----------------------------------------------------------------

const QStringList& ReportDialog::reasons() {
    static const QStringList list{QStringLiteral("色情/性暗示"), QStringLiteral("暴力/血腥"),
                                  QStringLiteral("诈骗/欺诈"),   QStringLiteral("垃圾信息"),
                                  QStringLiteral("违法违规"),    QStringLiteral("其他")};
    return list;
}

// Builds the whole sheet once; later changes only touch the ticks, the note and the button. The
// client is kept by reference, so it must outlive the dialog and a report still in progress.
ReportDialog::ReportDialog(QString targetId, QString targetType, ApiClient& client, QWidget* parent)
    : QWidget(parent),
      targetId_(std::move(targetId)),
      targetType_(std::move(targetType)),
      client_(client) {
    setObjectName(QStringLiteral("ReportDialog"));
    setAccessibleName(QStringLiteral("举报"));
    // A QWidget subclass does not paint a style sheet background by itself; this attribute makes
    // it do so.
    setAttribute(Qt::WA_StyledBackground, true);
    // The object name in the selector keeps the background off the child widgets. One arg() call
    // fills both %2 places, so the two top corners share a radius.
    setStyleSheet(QStringLiteral("#ReportDialog{background:%1;border-top-left-radius:%2px;"
                                 "border-top-right-radius:%2px;}")
                      .arg(paletteOf(this).surface().name())
                      .arg(scaledWidthPx(16)));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    // The body follows the viewport's width, so only its height can call for scrolling.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
    outer->addWidget(scroll_);
    body_ = new QWidget;
    body_->setObjectName(QStringLiteral("ReportBody"));
    body_->setStyleSheet(QStringLiteral("#ReportBody{background:transparent;}"));
    // The scroll area takes ownership of the body, which was created without a parent.
    scroll_->setWidget(body_);
    auto* column = new QVBoxLayout(body_);
    column->setContentsMargins(0, scaledHeightPx(8), 0, scaledHeightPx(16));
    column->setSpacing(0);

    auto* handle = new QWidget(body_);
    handle->setFixedSize(scaledWidthPx(36), scaledHeightPx(4));
    handle->setAttribute(Qt::WA_StyledBackground, true);
    // The lower bound keeps the radius at 1 px or more when scaling would round it down to 0.
    handle->setStyleSheet(
        QStringLiteral("background:#D1D1D6;border-radius:%1px;").arg(std::max(1, scaledHeightPx(2))));
    column->addWidget(handle, 0, Qt::AlignHCenter);
    column->addSpacing(scaledHeightPx(12));

    auto* header = new QHBoxLayout;
    header->setContentsMargins(scaledWidthPx(20), 0, scaledWidthPx(20), scaledHeightPx(8));
    auto* glyph = new QLabel(body_);
    glyph->setPixmap(selectionGlyph(SelectionGlyph::report, scaledWidthPx(20), kRed).pixmap(scaledWidthPx(20), scaledWidthPx(20)));
    header->addWidget(glyph);
    header->addSpacing(scaledWidthPx(8));
    auto* title = new QLabel(QStringLiteral("举报"), body_);
    title->setFont(fontOf(18, 600));
    header->addWidget(title);
    header->addStretch(1);
    column->addLayout(header);

    // Each pass appends one row and one tick, so index i means the same reason in reasons(), rows_
    // and checks_. Adding to one list alone would tick the wrong row.
    for (const QString& reason : reasons()) {
        auto* row = new ReasonRow(body_);
        row->setAccessibleName(reason);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(scaledWidthPx(20), scaledHeightPx(14), scaledWidthPx(20), scaledHeightPx(14));
        auto* text = new QLabel(reason, row);
        text->setFont(fontOf(16, 400));
        line->addWidget(text, 1);
        auto* check = new QLabel(row);
        check->setPixmap(ui::iconPixmap(ui::glyph::checkmark, scaledWidthPx(18), AppPalette::primaryBlue()));
        check->setFixedSize(scaledWidthPx(18), scaledWidthPx(18));
        check->setVisible(false);
        line->addWidget(check);
        // The reason is captured by value because the connection outlives this loop.
        connect(row, &QAbstractButton::clicked, this, [this, reason] { selectReason(reason); });
        column->addWidget(row);
        rows_.append(row);
        checks_.append(check);
    }

    auto* separator = new QWidget(body_);
    separator->setFixedHeight(1);
    separator->setAttribute(Qt::WA_StyledBackground, true);
    separator->setStyleSheet(
        QStringLiteral("background:%1;").arg(paletteOf(this).divider().name()));
    column->addSpacing(scaledHeightPx(8));
    column->addWidget(separator);
    column->addSpacing(scaledHeightPx(12));

    note_ = new QPlainTextEdit(body_);
    note_->setPlaceholderText(QStringLiteral("补充说明（选填）"));
    note_->setAccessibleName(QStringLiteral("补充说明（选填）"));
    // Tab moves on to the next control instead of typing a tab into the note, so the keyboard can
    // reach the submit button.
    note_->setTabChangesFocus(true);
    note_->setFont(fontOf(15, 400));
    const int lines = 3;
    // Three text lines, the document margin above and below, and 8 px more: with a line spacing of
    // 20 and a margin of 4 this gives 60 + 8 + 8 = 76. Longer notes scroll inside the field.
    note_->setFixedHeight(QFontMetrics(note_->font()).lineSpacing() * lines +
                          2 * int(note_->document()->documentMargin()) + 8);
    // textChanged also fires for pasted text, so the limit does not depend on key presses.
    connect(note_, &QPlainTextEdit::textChanged, this, &ReportDialog::limitNote);
    auto* noteRow = new QHBoxLayout;
    noteRow->setContentsMargins(scaledWidthPx(20), 0, scaledWidthPx(20), 0);
    noteRow->addWidget(note_);
    column->addLayout(noteRow);
    column->addSpacing(scaledHeightPx(16));

    submit_ = new ReportSubmitButton(body_);
    submit_->setFixedHeight(scaledHeightPx(48));
    connect(submit_, &QAbstractButton::clicked, this, [this] { submitReport(); });
    auto* submitRow = new QHBoxLayout;
    submitRow->setContentsMargins(scaledWidthPx(20), 0, scaledWidthPx(20), 0);
    submitRow->addWidget(submit_);
    column->addLayout(submitRow);
}

void ReportDialog::selectReason(const QString& reason) {
    // Unknown text leaves the earlier choice alone, so selected_ is either empty or one of
    // reasons().
    if (!reasons().contains(reason)) return;
    if (note_->hasFocus()) note_->clearFocus();
    selected_ = reason;
    // The reasons are distinct, so this pass leaves exactly one row checked and ticked, and clears
    // the previous one.
    for (int i = 0; i < rows_.size(); ++i) {
        const bool on = reasons().at(i) == reason;
        rows_[i]->setChecked(on);
        checks_[i]->setVisible(on);
        rows_[i]->update();
    }
}

// Runs after the edit has happened and cuts the excess off the end of the note, even if the new
// text was typed in the middle.
void ReportDialog::limitNote() {
    const QString text = note_->toPlainText();
    if (codePointCount(text) <= kMaxNoteChars) return;
    // setPlainText emits textChanged, which would call this method again from within itself; the
    // blocker holds that back until the method returns.
    const QSignalBlocker block(note_);
    note_->setPlainText(firstCodePoints(text, kMaxNoteChars));
    // setPlainText puts the cursor at the start, so without this the user's next characters would
    // land before the note.
    note_->moveCursor(QTextCursor::End);
}

void ReportDialog::setSubmitting(bool on) {
    submitting_ = on;
    submit_->setBusy(on);
    submit_->setEnabled(!on);
}

// Checks the guard and the choice, sends the report, then either swaps the sheet for the thanks
// dialog or reports the failure in place. The task completes only when the thanks dialog has
// closed, or earlier on the other paths.
QCoro::Task<void> ReportDialog::submitReport() {
    // The flag also stops callers that bypass the disabled button, so one dialog has at most one
    // report under way.
    if (submitting_) co_return;
    if (selected_.isEmpty()) {
        showToast(this, QStringLiteral("请选择举报原因"), ui::AppToastType::error);
        co_return;
    }
    setSubmitting(true);
    // The dialog can be destroyed while the request is out. The pointer is a local of the
    // coroutine, so it can still be tested then, whereas members cannot.
    QPointer<ReportDialog> self(this);
    ReportApi api(client_);
    ApiResult result;
    // Arguments of a co_await are named first (GCC 12 mishandles temporaries there).
    const QString reason = selected_;
    // The note is read once here; edits made while the request is out do not reach it, but stay in
    // the field.
    const QString note = note_->toPlainText();
    const QString targetId = targetId_;
    const QString targetType = targetType_;
    result = co_await api.postReport(reason, note, targetId, targetType);
    // Closed meanwhile (the barrier): nothing more to say.
    if (!self) co_return;
    // The dialog may still exist inside a layer that is already closed. Going on would raise a
    // thanks dialog or a toast for a sheet the user has dismissed.
    ui::ModalLayer* layer = ui::ModalLayer::of(this);
    if (!layer || layer->isClosed()) co_return;
    setSubmitting(false);
    if (result.success) {
        // The window is looked up before close(), since the sheet may go with its layer. From that
        // call on, only locals are used in this branch.
        QPointer<QWidget> context = window();
        layer->close();
        auto* thanks = new ReportThanksDialog;
        QPointer<QAbstractButton> ok = thanks->okButton();
        // The task is stored rather than awaited at once. QCoro tasks start running when called,
        // so the focus can be set between raising the dialog and suspending until it closes. The
        // button is held weakly in case it is gone by then.
        auto shown = ui::showModalDialog(context, thanks, false);
        // The keyboard lands on its only action: Enter or Space closes it.
        if (ok) ok->setFocus(Qt::OtherFocusReason);
        co_await std::move(shown);
        co_return;
    }
    // A failure keeps the sheet, its reason and its note, so the user can
    // try again without choosing anew.
    showToast(this,
              result.message.isEmpty() ? QStringLiteral("提交失败，请稍后重试") : result.message,
              ui::AppToastType::error);
}

// Asks for the body's natural height, capped at a share of the host's. With a host 800 px high the
// cap is 680: a body of 900 gets 680 and scrolls, one of 500 stays at 500. Without a parent the
// dialog is its own window, and no cap applies.
QSize ReportDialog::sizeHint() const {
    const int natural = body_->sizeHint().height();
    const QWidget* host = parentWidget() ? parentWidget() : window();
    const int cap = host && host != this ? int(host->height() * kMaxHeightShare) : natural;
    return {body_->sizeHint().width(), std::min(natural, std::max(cap, 1))};
}

// --- ReportThanksDialog ------------------------------------------------------------

ReportThanksDialog::ReportThanksDialog(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ReportThanksDialog"));
    // The corners outside the rounded box drawn in paintEvent stay see-through.
    setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* text = new QVBoxLayout;
    text->setContentsMargins(16, 20, 16, 20);
    text->setSpacing(4);
    auto* title = new QLabel(QStringLiteral("举报已提交"), this);
    title->setObjectName(QStringLiteral("title"));
    title->setFont(fontOf(17, 600));
    title->setAlignment(Qt::AlignCenter);
    auto* message = new QLabel(
        QStringLiteral(
            "感谢您的反馈，我们将在3个工作日内处理，结果将通过「Zelvora团队」消息通知您。"),
        this);
    message->setObjectName(QStringLiteral("message"));
    message->setFont(fontOf(13, 400));
    message->setAlignment(Qt::AlignCenter);
    message->setWordWrap(true);
    text->addWidget(title);
    text->addWidget(message);
    column->addLayout(text);
    auto* ok = new QPushButton(QStringLiteral("知道了"), this);
    ok->setObjectName(QStringLiteral("confirm"));
    ok->setFixedHeight(44);
    ok->setFont(fontOf(17, 600));
    ok->setCursor(Qt::PointingHandCursor);
    // With autoDefault set, a focused QPushButton answers Enter as well as Space.
    ok->setAutoDefault(true);
    ok->setStyleSheet(QStringLiteral("QPushButton{border:none;background:transparent;color:%1;"
                                     "border-bottom-left-radius:14px;"
                                     "border-bottom-right-radius:14px;}"
                                     "QPushButton:hover{background:rgba(0,0,0,10);}"
                                     "QPushButton:focus{background:rgba(2,114,252,20);}")
                          .arg(AppPalette::primaryBlue().name()));
    // This one-pixel gap is where paintEvent draws the divider, just above the button; without it
    // the line would run into the text block's area.
    column->addSpacing(1);
    column->addWidget(ok);
    ok_ = ok;
    connect(ok, &QPushButton::clicked, this, [this] {
        if (ui::ModalLayer* layer = ui::ModalLayer::of(this)) layer->close();
    });
}

// The message wraps, so the height has to be worked out for the fixed width of 270.
QSize ReportThanksDialog::sizeHint() const {
    return {270, layout()->heightForWidth(270)};
}

void ReportThanksDialog::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xF2, 0xF2, 0xF2, 250));
    p.drawRoundedRect(QRectF(rect()), 14, 14);
    p.fillRect(QRectF(0, ok_->geometry().top() - 1, width(), 1), QColor(0x3C, 0x3C, 0x43, 70));
}

// The task stays suspended while the sheet is up, and the dialog refers to the client throughout,
// so the client must live at least that long.
QCoro::Task<void> showReportDialog(QWidget* context, QString targetId, QString targetType,
                                   ApiClient& client) {
    auto* dialog = new ReportDialog(std::move(targetId), std::move(targetType), client);
    auto* layer = new ui::BottomSheetLayer(dialog);
    layer->setObjectName(QStringLiteral("ReportSheet"));
    co_await ui::showModal(context, layer);
}

}  // namespace zelvora::chat
