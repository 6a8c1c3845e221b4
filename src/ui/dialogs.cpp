/*
 * Shows dialogs without a nested event loop: showDialog opens one and suspends the coroutine until
 * it finishes or is destroyed. Both endings arrive through a relay object, so there is one signal
 * to await. confirmDialog builds a message box with two buttons on top of that and reduces the
 * result code to a bool. The dialog opened last is remembered in a file-wide pointer that
 * activeDialog() reads.
 */
#include "ui/dialogs.h"

#include <QCoroSignal>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/tokens.h"

namespace zelvora {

namespace {
// A QPointer, so it reads as null once the dialog is destroyed.
QPointer<QDialog> g_active;
}

// Has no parent, so it outlives the dialog and can still report after the dialog is gone.
class DialogRelay : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void done(int code);
};

QDialog* activeDialog() {
    return g_active.data();
}

QCoro::Task<int> showDialog(QDialog* dialog) {
    if (!dialog) co_return QDialog::Rejected;
    // Tells after the await whether the dialog still exists and may be touched.
    QPointer<QDialog> guard(dialog);
    g_active = dialog;
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
    // A dialog destroyed before it finished (its parent went away) counts
    // as rejected, so the caller is never left waiting.
    auto* relay = new DialogRelay;
    QObject::connect(dialog, &QDialog::finished, relay, &DialogRelay::done);
    QObject::connect(dialog, &QObject::destroyed, relay,
                     [relay] { Q_EMIT relay->done(QDialog::Rejected); });
    int code = QDialog::Rejected;
    code = co_await qCoro(relay, &DialogRelay::done);
    // Deleting the dialog below also fires destroyed; with the relay's outgoing connections cut, a
    // second done() would reach nobody.
    relay->disconnect();
    relay->deleteLater();
    if (guard) {
        // A dialog opened in the meantime has taken this slot and must keep it.
        if (g_active == guard) g_active = nullptr;
        guard->deleteLater();
    }
    co_return code;
}

// The strings are references, so they are read only before the co_await; by the time the coroutine
// resumes, the caller's strings may be gone.
QCoro::Task<bool> confirmDialog(QWidget* parent, const QString& title, const QString& message,
                                const QString& confirmText, const QString& cancelText,
                                bool destructive) {
    auto* dialog = new QDialog(parent);
    dialog->setWindowTitle(title);
    dialog->setObjectName(QStringLiteral("ConfirmDialog"));
    auto* box = new QVBoxLayout(dialog);
    box->setContentsMargins(24, 20, 24, 16);
    box->setSpacing(16);
    if (!title.isEmpty()) {
        auto* t = new QLabel(title, dialog);
        t->setObjectName(QStringLiteral("title"));
        t->setFont(textStyle34Semibold().font());
        box->addWidget(t);
    }
    auto* text = new QLabel(message, dialog);
    text->setObjectName(QStringLiteral("message"));
    text->setWordWrap(true);
    text->setFont(textStyle30().font());
    box->addWidget(text);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* cancel = new QPushButton(cancelText, dialog);
    cancel->setObjectName(QStringLiteral("cancel"));
    auto* confirm = new QPushButton(confirmText, dialog);
    confirm->setObjectName(QStringLiteral("confirm"));
    // Enter presses this button unless another auto-default button has the focus.
    confirm->setDefault(true);
    const QColor accent = destructive ? AppPalette::dangerRed() : AppPalette::primaryBlue();
    confirm->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:white;border:none;"
                                          "border-radius:6px;padding:6px 18px;}")
                               .arg(accent.name()));
    row->addWidget(cancel);
    row->addWidget(confirm);
    box->addLayout(row);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(confirm, &QPushButton::clicked, dialog, &QDialog::accept);
    int code = QDialog::Rejected;
    code = co_await showDialog(dialog);
    // Any code but Accepted, including the Rejected reported for a destroyed dialog, means not
    // confirmed.
    co_return code == QDialog::Accepted;
}

}  // namespace zelvora

#include "dialogs.moc"
