#pragma once

namespace zelvora {
class SessionManager;
}

namespace zelvora::app {

// The discover tab and the moments feed it opens.
void installDiscoverTab();

// Moment cards look friend remarks up in the store of the session signed in
// at the time they ask (none without one); the remarks they keep are
// forgotten when that session ends.
void installMomentRemarks(SessionManager& sessions);

}  // namespace zelvora::app
