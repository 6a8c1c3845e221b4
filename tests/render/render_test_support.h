#pragma once

// Shared pieces of the render tests: a shown navigator with a root page,
// the real external-link page registered as the bubbles' factory, and a
// recording URL opener in place of the system browser.

#include <QList>
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <memory>

#include "account/external_url.h"
#include "account/web_view_page.h"
#include "render/page_factories.h"
#include "ui/navigator.h"

namespace zelvora::test {

class LinkHarness {
public:
    LinkHarness() {
        nav.resize(800, 600);
        root = new QWidget;
        nav.push(Route{root, RouteTransition::none});
        nav.show();
        render::PageFactories f;
        f.webView = [this](const QString& title, const QString& url) -> QWidget* {
            titles.append(title);
            pageUrls.append(url);
            return new WebViewPage(title, url);
        };
        render::setPageFactories(f);
        setExternalUrlOpener([this](const QUrl& url) {
            opened.append(url);
            return true;
        });
        Navigator::setAnimationsEnabled(false);
    }
    ~LinkHarness() {
        setExternalUrlOpener(nullptr);
        render::setPageFactories({});
        Navigator::setAnimationsEnabled(true);
    }

    Navigator nav;
    QPointer<QWidget> root;
    QStringList titles;
    QStringList pageUrls;  // the address each pushed page was given
    QList<QUrl> opened;    // what reached the URL launcher
};

}  // namespace zelvora::test
