#pragma once

#include <QVariantList>
#include <QWidget>
#include <functional>

namespace zelvora::conversations {

// Pages of other subsystems that the chat list opens, each from a factory the
// owning folder installs at start-up. A factory nothing installed opens
// nothing: it is reported as a wiring fault (ui::missingPageLink) and nullptr
// comes back; an installed one may give nullptr too (signed out).

// "添加朋友" (the contacts' page).
using PageFactory = std::function<QWidget*()>;
void setAddFriendPageFactory(PageFactory factory);
[[nodiscard]] QWidget* createAddFriendPage();

// The search over every stored message.
void setMessageSearchPageFactory(PageFactory factory);
[[nodiscard]] QWidget* createMessageSearchPage();

// Group creation with the friends to choose from. Pushed on a narrow layout,
// the page pops with true once the group exists.
using CreateGroupPageFactory = std::function<QWidget*(const QVariantList& friends)>;
void setCreateGroupPageFactory(CreateGroupPageFactory factory);
[[nodiscard]] QWidget* createCreateGroupPage(const QVariantList& friends);

}  // namespace zelvora::conversations
