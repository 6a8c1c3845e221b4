#include "render/page_factories.h"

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

}  // namespace zelvora::render
