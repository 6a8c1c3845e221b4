/*
 * Builds the modal that edits a chat peer's remark and hands the result to a callback.
 * showPeerRemarkDialog puts a RemarkDialog in a ModalLayer and waits for its answered signal,
 * which carries true for confirm. Each edit first passes RemarkLengthValidator, which may refuse
 * or shorten it; the resulting textChanged then updates the validator's record of the accepted
 * text and redraws the counter. The limit is counted in code points, the counter in UTF-16 units.
 */
#include "chat/settings/remark_dialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "chat/settings/settings_look.h"
#include "ui/modal_layer.h"
#include "ui/tokens.h"

namespace zelvora::chat {
namespace {

constexpr int kWidth = 300;

QFont fontOfInRemarkDialog(double size, int weight) {
    TextStyle s;
    s.size = size;
    s.weight = weight;
    return s.font();
}

}  // namespace

QString remarkCounterText(const QString& text) {
    return QString::number(text.size()) + QStringLiteral("/") + QString::number(kRemarkMaxChars);
}

// 17 units give false, 18 and more give true, so the warning starts two units before the figure
// shown after the slash.
bool remarkCounterWarns(const QString& text) {
    return text.size() >= kRemarkWarnFrom;
}

// --- RemarkLengthValidator ---------------------------------------------------------------

RemarkLengthValidator::RemarkLengthValidator(QLineEdit* field, int limit)
    : QValidator(field), field_(field), limit_(limit) {
    // Without a field accepted_ stays empty, so with a positive limit validate() shortens long
    // input and does not refuse it.
    if (field) {
        accepted_ = field->text();
        // textChanged also fires for setText, unlike textEdited, so accepted_ follows text set by
        // code too.
        connect(field, &QLineEdit::textChanged, this,
                [this](const QString& text) { accepted_ = text; });
    }
}

// Compares the proposed text with the last accepted one. With limit 20 and 18 characters in the
// field, pasting 5 gives 23, which is cut to the first 20; with 20 already there, one more gives
// 21 and is refused, so text in the middle of a full remark never pushes out its end.
QValidator::State RemarkLengthValidator::validate(QString& input, int& pos) const {
    if (codePointCount(input) <= limit_) return Acceptable;
    // Already full: the edit is refused and the field keeps its text.
    if (codePointCount(accepted_) >= limit_) return Invalid;
    input = firstCodePoints(input, limit_);
    // pos is an index in UTF-16 units, so it is capped by size() and not by the limit; otherwise
    // the caret could lie past the shortened text.
    pos = std::min(pos, int(input.size()));
    return Acceptable;
}

// --- RemarkDialog ------------------------------------------------------------------------

RemarkDialog::RemarkDialog(const QString& remark, QWidget* parent)
    : AlertCard(kWidth, QStringLiteral("设置备注"), QStringLiteral("取消"), QStringLiteral("确定"),
                false, parent) {
    setObjectName(QStringLiteral("RemarkDialog"));
    QVBoxLayout* body = this->body();
    body->setContentsMargins(16, 20, 16, 14);
    body->setSpacing(10);

    field_ = new QLineEdit(this);
    field_->setObjectName(QStringLiteral("remarkField"));
    field_->setPlaceholderText(QStringLiteral("输入备注名（最多20字）"));
    field_->setAccessibleName(QStringLiteral("设置备注"));
    field_->setFont(fontOfInRemarkDialog(15, 400));
    field_->setMinimumHeight(36);
    field_->setStyleSheet(
        QStringLiteral("QLineEdit{border:1px solid rgba(60,60,67,60);border-radius:8px;"
                       "padding:0 8px;background:white;}"
                       "QLineEdit:focus{border:1px solid %1;}")
            .arg(AppPalette::primaryBlue().name()));
    // The validator is attached before setText, so its textChanged connection records the loaded
    // remark as accepted_.
    field_->setValidator(new RemarkLengthValidator(field_));
    field_->setText(remark);
    body->addWidget(field_);

    counter_ = new QLabel(this);
    counter_->setObjectName(QStringLiteral("counter"));
    counter_->setFont(fontOfInRemarkDialog(12, 400));
    counter_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    body->addWidget(counter_);
    confirmButton()->setDefault(true);
    setTabOrder(field_, cancelButton());
    setTabOrder(cancelButton(), confirmButton());

    connect(field_, &QLineEdit::textChanged, this, &RemarkDialog::renderCounter);
    connect(field_, &QLineEdit::returnPressed, this, [this] { Q_EMIT answered(true); });
    // The setText above ran before renderCounter was connected, so the first count has to be drawn
    // by hand.
    renderCounter();
}

void RemarkDialog::renderCounter() {
    const QString text = field_->text();
    counter_->setText(remarkCounterText(text));
    // palette() gives a copy to change; the label takes the new colour only through setPalette.
    QPalette pal = counter_->palette();
    pal.setColor(QPalette::WindowText, remarkCounterWarns(text) ? systemRed() : secondaryLabel());
    counter_->setPalette(pal);
    counter_->setAccessibleName(QStringLiteral("已输入 ") + counter_->text());
}

void showPeerRemarkDialog(QWidget* context, const QString& remark,
                          std::function<void(const QString& text)> onConfirm) {
    auto* dialog = new RemarkDialog(remark);
    auto* layer = new ui::ModalLayer(dialog);
    layer->setObjectName(QStringLiteral("RemarkLayer"));
    layer->setBarrierDismissible(false);
    layer->setEscapeDismissible(true);  // Escape is the cancel action
    // Becomes null if the dialog is destroyed before showModal returns; the focus steps below are
    // then skipped.
    QPointer<RemarkDialog> alive(dialog);
    QObject::connect(dialog, &RemarkDialog::answered, layer,
                     [layer, dialog, onConfirm = std::move(onConfirm)](bool ok) {
                         // An answer that arrives once the layer is closed is dropped, so it
                         // cannot run the callback.
                         if (layer->isClosed()) return;
                         // The text is read before close(), so the callback does not need the
                         // dialog to outlive its layer's closing.
                         const QString text = dialog->field()->text();
                         layer->close(ok);
                         if (ok && onConfirm) onConfirm(text);
                     });
    [[maybe_unused]] auto shown = ui::showModal(context, layer);
    if (!alive) return;
    // The caret after the remark, nothing selected: typing goes on from there.
    alive->field()->setFocus(Qt::OtherFocusReason);
    alive->field()->deselect();
    alive->field()->end(false);
}

}  // namespace zelvora::chat
