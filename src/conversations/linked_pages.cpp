#include "conversations/linked_pages.h"

namespace zelvora::conversations {
namespace {

PageFactory& addFriendFactory() {
    static PageFactory f;
    return f;
}
PageFactory& searchFactory() {
    static PageFactory f;
    return f;
}
CreateGroupPageFactory& createGroupFactory() {
    static CreateGroupPageFactory f;
    return f;
}

}  // namespace

void setAddFriendPageFactory(PageFactory factory) {
    addFriendFactory() = std::move(factory);
}
QWidget* createAddFriendPage() {
    QWidget* page = addFriendFactory() ? addFriendFactory()() : nullptr;
    if (page) return page;
    auto* placeholder = new ui::TitledPlaceholder(QStringLiteral("添加朋友"));
    placeholder->setObjectName(QStringLiteral("AddFriendPage"));
    return placeholder;
}

void setMessageSearchPageFactory(PageFactory factory) {
    searchFactory() = std::move(factory);
}
QWidget* createMessageSearchPage() {
    QWidget* page = searchFactory() ? searchFactory()() : nullptr;
    return page ? page : new MessageSearchPage;
}

void setCreateGroupPageFactory(CreateGroupPageFactory factory) {
    createGroupFactory() = std::move(factory);
}
QWidget* createCreateGroupPage(const QVariantList& friends) {
    QWidget* page = createGroupFactory() ? createGroupFactory()(friends) : nullptr;
    return page ? page : new CreateGroupPage(friends);
}

MessageSearchPage::MessageSearchPage(QWidget* parent)
    : ui::TitledPlaceholder(QStringLiteral("搜索聊天记录"), parent) {
    setObjectName(QStringLiteral("MessageSearchPage"));
}

CreateGroupPage::CreateGroupPage(QVariantList friends, QWidget* parent)
    : ui::TitledPlaceholder(QStringLiteral("创建群聊"), parent), friends_(std::move(friends)) {
    setObjectName(QStringLiteral("CreateGroupPage"));
    setSubtitle(QStringLiteral("%1 位好友").arg(friends_.size()));
}

}  // namespace zelvora::conversations
