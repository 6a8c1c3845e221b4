#pragma once

namespace zelvora::app {

// Makes the home shell the page that follows a login, and registers what the
// sync layer calls into (the meeting status notifier). Called at start-up,
// before the first login.
void installHomeShell();

}  // namespace zelvora::app
