#pragma once

#include <QObject>
#include <QString>

// The meta-object of zelvora::calls is declared here only (a namespace has
// one): every enumeration of calls/ that needs names lives here.
namespace zelvora::calls {
Q_NAMESPACE

enum class CallState { idle, outgoing, incoming, accepting, connecting, active, ended };
Q_ENUM_NS(CallState)

// Why a call ended; the end text is chosen by it.
enum class CallEndReason {
    none,
    remoteTimeout,
    remoteRejected,
    remoteCancelled,
    remoteHangup,
    remoteBusy,
    targetOffline,
    localCancel,
    localReject,
    localHangup,
    acceptRejected,
    // The room could not be entered, or the peer never appeared in it.
    connectFailed
};
Q_ENUM_NS(CallEndReason)

// "mm:ss", minutes not wrapped at 60.
[[nodiscard]] QString formatCallDuration(int seconds);
// The text shown when a call ends; empty when the reason has none.
[[nodiscard]] QString callEndText(CallEndReason reason, int connectedSeconds);

}  // namespace zelvora::calls
