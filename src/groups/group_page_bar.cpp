/*
 * Gives a page an opaque background by setting its palette's Window colour and letting Qt fill it.
 */
#include "groups/group_page_bar.h"

#include "ui/tokens.h"

namespace zelvora::groups {

void fillGroupPageBackground(QWidget* page) {
    page->setAutoFillBackground(true);
    QPalette pal = page->palette();
    pal.setColor(QPalette::Window, paletteOf(page).background());
    page->setPalette(pal);
}

}  // namespace zelvora::groups
