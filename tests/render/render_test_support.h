#pragma once

// Shared pieces of the render tests: a shown navigator with a root page and
// a recording URL opener in place of the system browser.

#include <QList>
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <memory>

#include "platform/external_url.h"
#include "ui/alert_dialog.h"
#include "ui/modal_layer.h"
#include "ui/navigator.h"
#include "ui/widgets/web_view_page.h"

namespace zelvora::test {

// The in-window alert card open on top, or nullptr.
inline ui::AlertDialog* openAlert() {
    ui::ModalLayer* layer = ui::ModalLayer::top();
    return layer && !layer->isClosed() ? qobject_cast<ui::AlertDialog*>(layer->content()) : nullptr;
}

class LinkHarness {
public:
    LinkHarness() {
        nav.resize(800, 600);
        root = new QWidget;
        nav.push(Route{root, RouteTransition::none});
        nav.show();
        QObject::connect(&nav, &Navigator::stackChanged, &nav, [this] {
            if (auto* page = qobject_cast<ui::WebViewPage*>(nav.top())) {
                titles.append(page->title());
                pageUrls.append(page->url());
            }
        });
        setExternalUrlOpener([this](const QUrl& url) {
            opened.append(url);
            return true;
        });
        Navigator::setAnimationsEnabled(false);
    }
    ~LinkHarness() {
        setExternalUrlOpener(nullptr);
        Navigator::setAnimationsEnabled(true);
    }

    Navigator nav;
    QPointer<QWidget> root;
    QStringList titles;
    QStringList pageUrls;  // the address each pushed page was given
    QList<QUrl> opened;    // what reached the URL launcher
};

}  // namespace zelvora::test
