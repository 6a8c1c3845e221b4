#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <memory>

namespace zelvora {

// Takes connections off a listening socket. QTcpServer (Qt 6.4) keeps only the
// first error of its socket engine: once one accept() has met an empty queue, a
// later accept() failing for lack of file descriptors looks temporary, so it keeps
// polling and spins at 100 % of a core. This one stops watching while accept()
// fails that way and tries again after a pause that doubles up to a second.
class Acceptor : public QObject {
    Q_OBJECT
public:
    explicit Acceptor(QObject* parent = nullptr);
    // Watches a listening, non-blocking socket (owned by the caller).
    void start(qintptr listeningDescriptor);
    void stop();

Q_SIGNALS:
    // A connected socket's descriptor, non-blocking, for QTcpSocket::setSocketDescriptor.
    void accepted(qintptr descriptor);

private:
    void acceptAll();

    qintptr descriptor_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    QTimer retry_;
    int backoffMs_ = 0;
};

}  // namespace zelvora
