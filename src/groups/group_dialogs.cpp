/*
 * Builds the text, confirmation and mode dialogs of a group and shows each in a layer of its own.
 * The show functions create the content, wrap it in the layer, connect the answer, call showModal
 * and set the focus last. Their answer handlers keep one order: return if the layer is already
 * closed, close it, then run the caller's callback. A second answer therefore runs nothing, and a
 * callback may open another dialog because its own layer was closed first.
 */
#include "groups/group_dialogs.h"

#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "chat/settings/remark_dialog.h"
#include "groups/group_tiles.h"
#include "platform/html_tags.h"
#include "ui/modal_layer.h"
#include "ui/tokens.h"

namespace zelvora::groups {
namespace {

constexpr int kDialogWidth = 300;

}  // namespace

GroupSheetPanel::GroupSheetPanel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("GroupModeSheet"));
}

void GroupSheetPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(paletteOf(this).card());
    const double r = scaledWidth(16);
    // The rectangle reaches r below the widget, where painting is clipped. The lower rounded
    // corners fall outside, so the panel's bottom edge stays square.
    p.drawRoundedRect(QRectF(rect()).adjusted(0, 0, 0, r), r, r);
    p.setBrush(QColor(0, 0, 0, 40));
    const double w = scaledWidth(36);
    p.drawRoundedRect(QRectF((width() - w) / 2, scaledWidth(8), w, 4), 2, 2);
}

QLabel* groupSheetTitle(const QString& text, QWidget* parent) {
    auto* title = new QLabel(text, parent);
    title->setObjectName(QStringLiteral("sheetTitle"));
    title->setTextFormat(Qt::PlainText);
    title->setAlignment(Qt::AlignCenter);
    title->setFont(textStyle30().withWeight(600).font());
    return title;
}

GroupTextInputDialog::GroupTextInputDialog(const QString& title, const QString& text, int maxChars,
                                           QWidget* parent)
    : ui::AlertCard(kDialogWidth, title, QStringLiteral("取消"), QStringLiteral("确定"), false,
                    parent) {
    setObjectName(QStringLiteral("GroupTextInputDialog"));
    QVBoxLayout* body = this->body();
    body->setContentsMargins(16, 20, 16, 14);
    body->setSpacing(10);
    field_ = new QLineEdit(this);
    field_->setObjectName(QStringLiteral("field"));
    field_->setAccessibleName(title);
    field_->setMinimumHeight(36);
    field_->setFont(textStyle30().font());
    field_->setStyleSheet(
        QStringLiteral("QLineEdit{border:1px solid rgba(60,60,67,60);border-radius:8px;"
                       "padding:0 8px;}"
                       "QLineEdit:focus{border:1px solid %1;}")
            .arg(groupAccentBlue().name()));
    field_->setValidator(new chat::RemarkLengthValidator(field_, maxChars));
    field_->setText(text);
    body->addWidget(field_);
    confirmButton()->setDefault(true);
    setTabOrder(field_, cancelButton());
    setTabOrder(cancelButton(), confirmButton());
    // With a validator set, QLineEdit emits returnPressed only for text the validator accepts, so
    // Enter cannot confirm a text it refuses.
    connect(field_, &QLineEdit::returnPressed, this, [this] { Q_EMIT answered(true); });
}

QString groupDialogResult(const QString& fieldText) {
    return stripHtmlTags(fieldText.trimmed());
}

void showGroupTextInputDialog(QWidget* context, const QString& title, const QString& text,
                              int maxChars, std::function<void(const QString& result)> onResult) {
    auto* dialog = new GroupTextInputDialog(title, text, maxChars);
    auto* layer = new ui::ModalLayer(dialog);
    layer->setObjectName(QStringLiteral("GroupTextInputLayer"));
    layer->setBarrierDismissible(false);
    layer->setEscapeDismissible(true);
    // The dialog may be gone by the time showModal returns. The guarded pointer turns null then,
    // and the focus calls below are skipped.
    QPointer<GroupTextInputDialog> alive(dialog);
    QObject::connect(dialog, &GroupTextInputDialog::answered, layer,
                     [layer, dialog, onResult = std::move(onResult)](bool ok) {
                         if (layer->isClosed()) return;
                         // The text is read before the close, while the dialog and its field
                         // surely exist; the callback then gets this copy and needs neither.
                         const QString result = groupDialogResult(dialog->field()->text());
                         layer->close(ok);
                         if (ok && onResult) onResult(result);
                     });
    [[maybe_unused]] auto shown = ui::showModal(context, layer);
    if (!alive) return;
    alive->field()->setFocus(Qt::OtherFocusReason);
    // Puts the cursor behind the prefilled text without selecting it, so typing adds to the old
    // text instead of replacing it.
    alive->field()->end(false);
}

void showGroupConfirmDialog(QWidget* context, const QString& message,
                            std::function<void()> action) {
    auto* dialog = new ui::AlertDialog(QString(), message, QStringLiteral("取消"),
                                       QStringLiteral("确定"), true);
    dialog->setObjectName(QStringLiteral("GroupConfirmDialog"));
    auto* layer = new ui::ModalLayer(dialog);
    layer->setObjectName(QStringLiteral("GroupConfirmLayer"));
    layer->setBarrierDismissible(false);
    layer->setEscapeDismissible(true);
    QObject::connect(dialog, &ui::AlertDialog::answered, layer,
                     [layer, action = std::move(action)](bool ok) {
                         if (layer->isClosed()) return;
                         layer->close(ok);
                         if (ok && action) action();
                     });
    [[maybe_unused]] auto shown = ui::showModal(context, layer);
    // With the focus on the cancel button, a Space pressed right after the dialog opens cancels
    // and does not run the action.
    if (QPushButton* cancel = dialog->cancelButton()) cancel->setFocus(Qt::OtherFocusReason);
}

void showGroupModeSheet(QWidget* context, const QString& title, const QList<ModeOption>& options,
                        int current, std::function<void(int value)> onChoice) {
    auto* panel = new GroupSheetPanel;
    panel->setAccessibleName(title);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, qRound(scaledWidth(22)), 0, qRound(scaledWidth(16)));
    column->setSpacing(0);
    QLabel* heading = groupSheetTitle(title, panel);
    heading->setContentsMargins(0, 0, 0, qRound(scaledWidth(8)));
    column->addWidget(heading);
    auto* layer = new ui::BottomSheetLayer(panel);
    layer->setObjectName(QStringLiteral("GroupModeSheetLayer"));
    // The row handlers share this one callable, so state kept inside it is common to the rows and
    // not copied once per row.
    auto choice = std::make_shared<std::function<void(int)>>(std::move(onChoice));
    QWidget* first = nullptr;
    for (const ModeOption& option : options) {
        auto* row = new GroupModeOptionRow(option.option, option.value == current, panel);
        row->setObjectName(QStringLiteral("modeOption%1").arg(option.value));
        column->addWidget(row);
        // Picks the row that gets the focus: the first one until an option matches `current`. With
        // values 0, 1, 2 and current 1 it moves from row 0 to row 1; with current 5 it stays on
        // row 0. An empty list leaves it null.
        if (!first || option.value == current) first = row;
        // Copied because the handler runs later, when the caller's option list may no longer
        // exist.
        const int value = option.value;
        QObject::connect(row, &QAbstractButton::clicked, layer, [layer, value, choice] {
            if (layer->isClosed()) return;
            layer->close(value);
            if (*choice) (*choice)(value);
        });
    }
    [[maybe_unused]] auto shown = ui::showModal(context, layer);
    if (first) first->setFocus(Qt::OtherFocusReason);
}

}  // namespace zelvora::groups
