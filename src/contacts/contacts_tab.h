#pragma once

#include "ui/widgets/titled_placeholder.h"

namespace zelvora::contacts {

// The contacts tab ("通讯录"), a placeholder until the contact list arrives.
class ContactsTab : public ui::TitledPlaceholder {
    Q_OBJECT
public:
    explicit ContactsTab(QWidget* parent = nullptr);
};

}  // namespace zelvora::contacts
