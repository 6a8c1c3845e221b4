#pragma once

#include <QObject>

namespace zelvora {
class Session;
class SessionManager;
}  // namespace zelvora

namespace zelvora::app {

// Remembers whether a session's first sync (its initial conversation list)
// has come. On a fast link it can come before the login page has built the
// home shell; the shell then runs its first-sync work at start instead of
// waiting for a signal that has passed. Lives as a child of its session.
class InitialSyncMark : public QObject {
    Q_OBJECT
public:
    explicit InitialSyncMark(Session& session);
    bool done() const { return done_; }
    // The mark of `session`, or nullptr when none was attached.
    [[nodiscard]] static InitialSyncMark* of(Session& session);

private:
    bool done_ = false;
};

// Attaches a mark to every session `sessions` starts (start-up, before the
// first login).
void trackInitialSync(SessionManager& sessions);

}  // namespace zelvora::app
