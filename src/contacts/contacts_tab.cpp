#include "contacts/contacts_tab.h"

namespace zelvora::contacts {

ContactsTab::ContactsTab(QWidget* parent)
    : ui::TitledPlaceholder(QStringLiteral("通讯录"), parent) {
    setObjectName(QStringLiteral("ContactsTab"));
}

}  // namespace zelvora::contacts
