#pragma once

#include "ui/widgets/titled_placeholder.h"

namespace zelvora::moments {

// The discover tab ("发现"), a placeholder until the moments feed arrives.
class DiscoverPage : public ui::TitledPlaceholder {
    Q_OBJECT
public:
    explicit DiscoverPage(QWidget* parent = nullptr);
};

}  // namespace zelvora::moments
