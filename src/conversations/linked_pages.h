#pragma once

#include <QVariantList>
#include <QWidget>
#include <functional>

#include "ui/widgets/titled_placeholder.h"

namespace zelvora::conversations {

// Pages of other subsystems that the chat list opens. Each comes from a
// factory the owning folder installs at start-up; until then a placeholder
// stands in.

// "添加朋友" (the contacts' page; a titled stand-in named "AddFriendPage"
// until one is installed).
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

class MessageSearchPage : public ui::TitledPlaceholder {
    Q_OBJECT
public:
    explicit MessageSearchPage(QWidget* parent = nullptr);
};

class CreateGroupPage : public ui::TitledPlaceholder {
    Q_OBJECT
public:
    explicit CreateGroupPage(QVariantList friends, QWidget* parent = nullptr);
    const QVariantList& friends() const { return friends_; }

private:
    QVariantList friends_;
};

}  // namespace zelvora::conversations
