/*
 * Keeps one process-wide set of page openers in a function-local static, created on first use.
 * Setting replaces the whole set, so entries left empty in the new one are gone.
 */
#include "render/page_factories.h"

#include "ui/page_link.h"

namespace zelvora::render {
namespace {
PageFactories& registeredPageFactories() {
    static PageFactories f;
    return f;
}
}  // namespace

const PageFactories& pageFactories() {
    return registeredPageFactories();
}

void setPageFactories(PageFactories factories) {
    registeredPageFactories() = std::move(factories);
}

void reportMissingPageFactory(const char* name, QWidget* context) {
    ui::missingPageLink(QStringLiteral("render::pageFactories().") + QLatin1String(name), context);
}

}  // namespace zelvora::render
