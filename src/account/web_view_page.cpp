/*
 * Passes a web address to openExternalUrl when the page is first shown, then pops the page; a
 * helper builds https addresses on the default server's host.
 */
#include "account/web_view_page.h"

#include <QTimer>
#include <QUrl>

#include "net/net_settings.h"
#include "platform/external_url.h"
#include "ui/navigator.h"

namespace zelvora {

WebViewPage::WebViewPage(QString title, QString url, QWidget* parent)
    : QWidget(parent), title_(std::move(title)), url_(std::move(url)) {
    setWindowTitle(title_);
}

void WebViewPage::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // A widget can be shown repeatedly; the address is opened once.
    if (opened_) return;
    opened_ = true;
    openExternalUrl(QUrl(url_));
    // Closes after its first frame.
    QTimer::singleShot(0, this, [this] {
        if (auto* nav = Navigator::of(this); nav && nav->top() == this) nav->pop();
    });
}

QString defaultHostPageUrl(const QString& path) {
    // Port and path of the base address are dropped; `path` must bring its own leading slash.
    const QString host = QUrl(NetSettings::defaultServerBaseUrl()).host();
    return QStringLiteral("https://") + host + path;
}

}  // namespace zelvora
