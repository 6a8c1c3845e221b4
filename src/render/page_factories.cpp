#include "render/page_factories.h"

namespace zelvora::render {
namespace {
PageFactories& registered() {
    static PageFactories f;
    return f;
}
}  // namespace

const PageFactories& pageFactories() {
    return registered();
}

void setPageFactories(PageFactories factories) {
    registered() = std::move(factories);
}

}  // namespace zelvora::render
