#pragma once

#include "contacts/friend_requests_page.h"

namespace zelvora {

// "新的朋友": the friend requests page of the contacts.
using contacts::FriendRequestsPage;

}  // namespace zelvora
