#include "moments/discover_page.h"

namespace zelvora::moments {

DiscoverPage::DiscoverPage(QWidget* parent)
    : ui::TitledPlaceholder(QStringLiteral("发现"), parent) {
    setObjectName(QStringLiteral("DiscoverPage"));
}

}  // namespace zelvora::moments
