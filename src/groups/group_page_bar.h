#pragma once

#include <QWidget>

#include "ui/widgets/page_bar.h"

namespace zelvora::groups {

// The top bar of the membership pages: the app's page bar.
class GroupPageBar : public ui::PageBar {
public:
    using ui::PageBar::PageBar;
};

// A page background filled with the palette's background colour.
void fillGroupPageBackground(QWidget* page);

}  // namespace zelvora::groups
