/*
 * Supplies a bare widget that keeps the route it was opened with, and a guard whose constructor
 * makes the chat page factory produce that widget and whose destructor leaves the factory empty.
 */
#include "support/stand_ins/chat_page_stand_in.h"

namespace zelvora::test {

StandInChatPage::StandInChatPage(const ui::ChatRouteArgs& args, QWidget* parent)
    : QWidget(parent), args_(args) {
    setObjectName(QStringLiteral("StandInChatPage"));
    setAccessibleName(title());
}

QString StandInChatPage::title() const {
    const QString name = args_.conversation.value(QStringLiteral("name")).toString();
    return name.isEmpty() ? args_.conversationId() : name;
}

StandInChatPages::StandInChatPages() {
    ui::setChatPageFactory(
        [](const ui::ChatRouteArgs& args) -> QWidget* { return new StandInChatPage(args); });
}

StandInChatPages::~StandInChatPages() {
    ui::setChatPageFactory({});
}

}  // namespace zelvora::test
