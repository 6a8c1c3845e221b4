#pragma once

#include "groups/group_pages_install.h"

namespace zelvora::groups {

// Fills groupPageLinks() with the membership pages and pickers, and makes the
// chat list's create entry open CreateGroupPage.
void installMembershipPages(const GroupSessionSource& currentSync);

}  // namespace zelvora::groups
