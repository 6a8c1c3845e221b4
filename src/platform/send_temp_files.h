#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace zelvora {

// Files the app makes in order to send them (pasted pictures, video
// thumbnails). They live in an owner-only folder under the app's cache
// location, never in the shared temporary folder, are created exclusively
// (a name already there is never opened or replaced), and go once the send
// no longer needs them. A sweep at start removes what a crash or a send
// that never ended left behind.
namespace send_temp {

constexpr qint64 kMaxAgeMs = 24LL * 60 * 60 * 1000;

// The folder, created owner-only when missing; empty when it cannot be made.
[[nodiscard]] QString folder();

// Creates a new owner-only file named `prefix` + milliseconds + `suffix` in
// the folder and writes `bytes` to it. The milliseconds are `ms`, or the
// first later value whose name is free. The path, or nullopt (logged) when
// nothing could be created or written.
[[nodiscard]] std::optional<QString> create(const QString& prefix, qint64 ms, const QString& suffix,
                                            const QByteArray& bytes = {});

// True when `path` names a file inside the folder (whatever its spelling).
[[nodiscard]] bool owns(const QString& path);

// Removes `path` when it is one of the folder's files; any other path (a
// file the user picked or dropped) is left alone.
void release(const QString& path);

// Removes the folder's files last modified more than `maxAgeMs` before
// `nowMs`; returns how many went.
int sweep(qint64 nowMs, qint64 maxAgeMs = kMaxAgeMs);

// The sweep at start, on a worker thread.
void sweepInBackground();

}  // namespace send_temp
}  // namespace zelvora
