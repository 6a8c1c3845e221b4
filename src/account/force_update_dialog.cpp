/*
 * Lays out a title, the caller's message and a single default button in a modal window; a click
 * hands the stored address to the platform and leaves the dialog as it was.
 */
#include "account/force_update_dialog.h"

#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "platform/external_url.h"
#include "ui/tokens.h"

namespace zelvora {

ForceUpdateDialog::ForceUpdateDialog(const QString& text, const QString& url, QWidget* parent)
    : QDialog(parent), url_(url), button_(new QPushButton(QStringLiteral("立即更新"), this)) {
    setWindowTitle(QStringLiteral("版本更新"));
    // CustomizeWindowHint drops the default title-bar hints, so only the title is asked for and no
    // close button. With reject() doing nothing, Escape has no effect either.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setModal(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 20);
    column->setSpacing(16);
    auto* title = new QLabel(QStringLiteral("版本更新"), this);
    title->setFont(textStyle34Semibold().font());
    auto* body = new QLabel(text, this);
    body->setTextFormat(Qt::PlainText);  // the server's text, shown as it is
    body->setWordWrap(true);
    body->setFont(textStyle28().font());
    column->addWidget(title);
    column->addWidget(body);
    button_->setDefault(true);
    button_->setCursor(Qt::PointingHandCursor);
    column->addWidget(button_, 0, Qt::AlignRight);
    connect(button_, &QPushButton::clicked, this, [this] {
        // With an empty address the click does nothing.
        if (!url_.isEmpty()) openExternalUrl(QUrl(url_));
    });
}

}  // namespace zelvora
