/*
 * Runs two modal password cards: one sets an optional meeting password, the other asks for the
 * password on joining. Each open() passes a new card to runPasswordCard(), which shows it and
 * waits for the result. Confirming calls the card's confirm(), which returns the accepted text, or
 * shows an error and returns nothing, and then the card stays open. Callers must tell an absent
 * result, meaning cancelled, from an empty string, meaning confirmed with no password set.
 */
#include "meetings/meeting_password_dialogs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "ui/modal_layer.h"
#include "ui/tokens.h"

namespace zelvora::meetings {
namespace {

constexpr int kPasswordDialogWidth = 300;
const QColor kSystemRed(0xFF, 0x3B, 0x30);

QLabel* newPasswordErrorLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("passwordError"));
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    label->setStyleSheet(QStringLiteral("color:%1;font-size:13px;").arg(kSystemRed.name()));
    label->setAccessibleDescription(QStringLiteral("错误"));
    label->hide();
    return label;
}

// Runs a password card modally: "取消" or Escape gives nothing; the confirm
// action closes the layer only when the card's check passes.
template <typename Card>
QCoro::Task<std::optional<QString>> runPasswordCard(QWidget* context, Card* card) {
    // Card has to be an AlertCard that also offers confirm() and field(); the template reaches
    // both dialogs without a shared base for them.
    auto* layer = new ui::ModalLayer(card);
    layer->setObjectName(QStringLiteral("MeetingPasswordLayer"));
    layer->setBarrierDismissible(false);
    layer->setEscapeDismissible(true);
    QObject::connect(card, &ui::AlertCard::answered, layer, [layer, card](bool confirmed) {
        if (!confirmed) {
            layer->close();
            return;
        }
        if (const std::optional<QString> text = card->confirm()) layer->close(*text);
    });
    // Return clicks the confirm button, so the keyboard takes the same path and the same check as
    // the mouse.
    QObject::connect(card->field(), &QLineEdit::returnPressed, card,
                     [card] { card->confirmButton()->click(); });
    QPointer<QLineEdit> field = card->field();
    auto shown = ui::showModal(context, layer);
    // Focus is set between showing the layer and waiting for it. The set-password card starts with
    // its field hidden, so it is skipped here.
    if (field && field->isVisible()) field->setFocus(Qt::PopupFocusReason);
    const QVariant result = co_await std::move(shown);
    // close() without a value leaves the QVariant invalid, while an empty QString is still a valid
    // one; this keeps cancelling apart from confirming without a password.
    if (!result.isValid()) co_return std::nullopt;
    co_return result.toString();
}

}  // namespace

MeetingPasswordSwitch::MeetingPasswordSwitch(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(QStringLiteral("设置密码"));
}

void MeetingPasswordSwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The inset of 1 leaves room for the focus ring, whose 2-wide pen reaches one pixel beyond the
    // track.
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    p.setPen(Qt::NoPen);
    p.setBrush(isChecked() ? QColor(0x34, 0xC7, 0x59) : QColor(0xE9, 0xE9, 0xEA));
    p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    const double d = track.height() - 4;
    // For a 50 by 30 switch the track is 48 by 28 starting at 1 and the knob is 24 wide: its left
    // edge is at 3 when off and at 23 when on.
    const double x = isChecked() ? track.right() - 2 - d : track.left() + 2;
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(x, track.top() + 2, d, d));
    if (hasFocus()) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(AppPalette::primaryBlue(), 2));
        p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    }
}

QLineEdit* newMeetingPasswordField(QWidget* parent, const QString& placeholder) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(QStringLiteral("passwordField"));
    field->setPlaceholderText(placeholder);
    field->setAccessibleName(placeholder);
    // The upper length limit is enforced here by the field itself, so
    // SetMeetingPasswordDialog::confirm() tests only the lower one.
    field->setMaxLength(8);
    field->setEchoMode(QLineEdit::Password);
    // "•" for each character whatever the style's default.
    field->setStyleSheet(
        QStringLiteral("QLineEdit{lineedit-password-character:8226;border:1px solid "
                       "rgba(60,60,67,60);border-radius:8px;padding:0 8px;background:white;"
                       "font-size:15px;}QLineEdit:focus{border:1px solid %1;}")
            .arg(AppPalette::primaryBlue().name()));
    // The hints guide on-screen keyboards but do not stop a hardware keyboard from entering
    // letters, so digits still need a check on confirming.
    field->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    field->setMinimumHeight(36);
    return field;
}

// --- SetMeetingPasswordDialog ------------------------------------------------------------

SetMeetingPasswordDialog::SetMeetingPasswordDialog(QWidget* parent)
    : AlertCard(kPasswordDialogWidth, QStringLiteral("会议密码"), QStringLiteral("取消"),
                QStringLiteral("确认"), false, parent) {
    setObjectName(QStringLiteral("SetMeetingPasswordDialog"));
    QVBoxLayout* column = body();
    column->setContentsMargins(16, 16, 16, 14);
    column->setSpacing(8);
    auto* row = new QHBoxLayout;
    auto* label = new QLabel(QStringLiteral("设置密码"), this);
    row->addWidget(label);
    row->addStretch(1);
    switch_ = new MeetingPasswordSwitch(this);
    row->addWidget(switch_);
    column->addLayout(row);
    field_ = newMeetingPasswordField(this, QStringLiteral("4-8位数字密码"));
    // Matches the switch, which starts off; toggling it shows the field.
    field_->hide();
    column->addWidget(field_);
    error_ = newPasswordErrorLabel(this);
    column->addWidget(error_);
    connect(switch_, &QAbstractButton::toggled, this, [this](bool on) {
        error_->clear();
        error_->hide();
        field_->setVisible(on);
        if (on) field_->setFocus(Qt::OtherFocusReason);
        // Showing or hiding the field changes the card's height, so the card is resized first and
        // the layer then places it anew.
        adjustSize();
        if (auto* layer = ui::ModalLayer::of(this)) layer->layoutContent();
    });
    // textEdited fires for the user's edits only, not for text set by code.
    connect(field_, &QLineEdit::textEdited, this, [this] {
        error_->clear();
        error_->hide();
    });
    setTabOrder(switch_, field_);
}

void SetMeetingPasswordDialog::showError(const QString& text) {
    error_->setText(text);
    error_->show();
    adjustSize();
    if (auto* layer = ui::ModalLayer::of(this)) layer->layoutContent();
}

std::optional<QString> SetMeetingPasswordDialog::confirm() {
    // With the switch off the answer is an empty string, even if text typed earlier is still in
    // the hidden field.
    if (!switch_->isChecked()) return QString();
    // Spaces are trimmed before the tests: " 123" counts as three characters and is too short,
    // while "12a4" passes the length test and fails the digit test.
    const QString text = field_->text().trimmed();
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    if (text.isEmpty())
        showError(QStringLiteral("请输入密码"));
    else if (text.size() < 4)
        showError(QStringLiteral("密码至少4位"));
    else if (!digits.match(text).hasMatch())
        showError(QStringLiteral("密码只能是数字"));
    else
        return text;
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> SetMeetingPasswordDialog::open(QWidget* context) {
    co_return co_await runPasswordCard(context, new SetMeetingPasswordDialog);
}

// --- MeetingPasswordDialog ----------------------------------------------------------------

MeetingPasswordDialog::MeetingPasswordDialog(bool wrongPassword, QWidget* parent)
    : AlertCard(kPasswordDialogWidth, QStringLiteral("输入会议密码"), QStringLiteral("取消"),
                QStringLiteral("加入"), false, parent) {
    setObjectName(QStringLiteral("MeetingPasswordDialog"));
    QVBoxLayout* column = body();
    column->setContentsMargins(16, 12, 16, 14);
    column->setSpacing(8);
    auto* note = new QLabel(QStringLiteral("该会议需要密码才能加入"), this);
    note->setAlignment(Qt::AlignCenter);
    column->addWidget(note);
    field_ = newMeetingPasswordField(this, QStringLiteral("请输入密码"));
    column->addWidget(field_);
    error_ = newPasswordErrorLabel(this);
    column->addWidget(error_);
    // The card is not in a layer yet at this point, which is why showError() tests the layer
    // before using it.
    if (wrongPassword) showError(QStringLiteral("密码错误，请重新输入"));
    connect(field_, &QLineEdit::textEdited, this, [this] {
        error_->clear();
        error_->hide();
    });
}

void MeetingPasswordDialog::showError(const QString& text) {
    error_->setText(text);
    error_->show();
    adjustSize();
    if (auto* layer = ui::ModalLayer::of(this)) layer->layoutContent();
}

std::optional<QString> MeetingPasswordDialog::confirm() {
    // Any text left after trimming is accepted, with no length or digit test; a password refused
    // earlier is reported through wrongPassword when the dialog is opened again.
    const QString text = field_->text().trimmed();
    if (text.isEmpty()) {
        showError(QStringLiteral("请输入会议密码"));
        return std::nullopt;
    }
    return text;
}

QCoro::Task<std::optional<QString>> MeetingPasswordDialog::open(QWidget* context,
                                                                bool wrongPassword) {
    co_return co_await runPasswordCard(context, new MeetingPasswordDialog(wrongPassword));
}

}  // namespace zelvora::meetings
