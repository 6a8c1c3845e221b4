/*
 * Accepts connections from a listening socket and hands each descriptor on through the accepted
 * signal; nothing here closes them, so the receiver takes them over. A read notifier and a retry
 * timer both lead to acceptAll, which drains the queue. When accept fails for lack of resources,
 * the notifier is switched off and the timer takes over until the next attempt.
 */
#include "acceptor.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "platform/log.h"

namespace zelvora {

namespace {
constexpr int kFirstPauseMs = 50;
constexpr int kLongestPauseMs = 1000;
}  // namespace

Acceptor::Acceptor(QObject* parent) : QObject(parent) {
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, [this] {
        if (notifier_) notifier_->setEnabled(true);
        acceptAll();
    });
}

void Acceptor::start(qintptr listeningDescriptor) {
    stop();
    descriptor_ = listeningDescriptor;
    notifier_ = std::make_unique<QSocketNotifier>(descriptor_, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &Acceptor::acceptAll);
}

void Acceptor::stop() {
    retry_.stop();
    notifier_.reset();
    descriptor_ = -1;
    backoffMs_ = 0;
}

void Acceptor::acceptAll() {
    // The descriptor is tested again each round because a slot on accepted may call stop(). The
    // listening socket must be non-blocking, or the last accept would hang instead of reporting
    // EAGAIN.
    while (descriptor_ >= 0) {
        const int fd = ::accept(int(descriptor_), nullptr, nullptr);
        if (fd >= 0) {
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
            backoffMs_ = 0;
            Q_EMIT accepted(fd);
            continue;
        }
        const int error = errno;
        if (error == EINTR || error == ECONNABORTED) continue;
        if (error == EAGAIN || error == EWOULDBLOCK) return;  // queue drained
        // Out of descriptors or memory: the connection stays queued and the socket
        // stays readable, so watching it now would only spin.
        if (backoffMs_ == 0)
            logLine(QStringLiteral("[DevServer]"),
                    QStringLiteral("accept failed: ") + QString::fromLocal8Bit(strerror(error)) +
                        QStringLiteral("; trying again after a pause"));
        // Doubles the pause within its bounds: 0 becomes 50, then 100, 200, 400, 800, and 1600 is
        // cut to 1000.
        backoffMs_ = std::clamp(backoffMs_ * 2, kFirstPauseMs, kLongestPauseMs);
        if (notifier_) notifier_->setEnabled(false);
        retry_.start(backoffMs_);
        return;
    }
}

}  // namespace zelvora
