/*
 * Holds one replaceable factory per page and runs it on request, so the chat list can open pages
 * without depending on the code that builds them.
 */
#include "conversations/linked_pages.h"

#include "ui/page_link.h"

namespace zelvora::conversations {
namespace {

// A function-local static is built on first use, so a setter may run even during the static
// initialisation of another source file.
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
    // An empty std::function tests false; calling it would throw std::bad_function_call, so the
    // missing link is reported instead.
    if (addFriendFactory()) return addFriendFactory()();
    ui::missingPageLink(QStringLiteral("conversations::setAddFriendPageFactory"));
    return nullptr;
}

void setMessageSearchPageFactory(PageFactory factory) {
    searchFactory() = std::move(factory);
}
QWidget* createMessageSearchPage() {
    if (searchFactory()) return searchFactory()();
    ui::missingPageLink(QStringLiteral("conversations::setMessageSearchPageFactory"));
    return nullptr;
}

void setCreateGroupPageFactory(CreateGroupPageFactory factory) {
    createGroupFactory() = std::move(factory);
}
QWidget* createCreateGroupPage(const QVariantList& friends) {
    if (createGroupFactory()) return createGroupFactory()(friends);
    ui::missingPageLink(QStringLiteral("conversations::setCreateGroupPageFactory"));
    return nullptr;
}

}  // namespace zelvora::conversations
