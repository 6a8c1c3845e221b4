#include "ui/widgets/web_view_page.h"

#include <QTimer>
#include <QUrl>

#include "platform/external_url.h"
#include "ui/navigator.h"

namespace zelvora::ui {

WebViewPage::WebViewPage(QString title, QString url, QWidget* parent)
    : QWidget(parent), title_(std::move(title)), url_(std::move(url)) {
    setWindowTitle(title_);
}

void WebViewPage::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (opened_) return;
    opened_ = true;
    openExternalUrl(QUrl(url_));
    // Closes after its first frame.
    QTimer::singleShot(0, this, [this] {
        if (auto* nav = Navigator::of(this); nav && nav->top() == this) nav->pop();
    });
}

}  // namespace zelvora::ui
