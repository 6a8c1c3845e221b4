#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <functional>

namespace zelvora {

class AnnouncePacer;
class DesktopNotifier;
class NavigatorKey;
namespace sync {
class SyncService;
}

// A desktop notification for every new message from somebody else while the
// application is not in the foreground; a click opens that conversation. A
// conversation gets at most one a second (a burst shows its newest message
// once a second).
// Process-wide: started once; the signed-in session's sync layer is attached
// at login and detached at logout.
class DesktopNotificationService : public QObject {
    Q_OBJECT
public:
    static constexpr int kIdModulus = 100000;

    // `notifier` null: the process-wide desktop facility.
    explicit DesktopNotificationService(DesktopNotifier* notifier = nullptr,
                                        QObject* parent = nullptr);
    static DesktopNotificationService& instance();

    // Once per process: keeps the key, initialises the facility with the
    // click handler, and follows the application's lifecycle.
    QCoro::Task<void> start(NavigatorKey& key);
    NavigatorKey* navigatorKey() const { return key_; }
    bool isStarted() const { return started_; }

    // The session whose "new_message" frames are announced (nullptr: none).
    void attach(sync::SyncService* sync);

    // The latest lifecycle state (active = resumed; every other state is the
    // background). Starts as active, so nothing shows before a change.
    void setLifecycleState(Qt::ApplicationState state);
    Qt::ApplicationState lifecycleState() const { return lifecycle_; }

    // Called when a click is about to open a conversation (start-up raises
    // the window).
    void setWindowActivator(std::function<void()> activate) { activate_ = std::move(activate); }

    void onNewMessageNotify(const QJsonObject& frame);
    QCoro::Task<void> showMessageNotification(QString conversationId, QJsonObject data);
    void onNotificationClicked(const QString& payload);
    QCoro::Task<void> openChatFromNotification(QString conversationId);
    // An opened remote notification (there is no push service on this
    // desktop; reached from tests).
    QCoro::Task<void> onPushOpened(QJsonObject payload);

    qint64 nextId() const { return nextId_; }
    void setNextId(qint64 next) { nextId_ = next; }

Q_SIGNALS:
    // A notification was handed to the facility (for diagnostics and benchmarks).
    void notificationShown(int id, const QString& title, const QString& body,
                           const QString& conversationId);

private:
    DesktopNotifier& notifier();

    DesktopNotifier* notifier_;
    NavigatorKey* key_ = nullptr;
    QPointer<sync::SyncService> sync_;
    QMetaObject::Connection subscription_;
    bool started_ = false;
    Qt::ApplicationState lifecycle_ = Qt::ApplicationActive;
    qint64 nextId_ = 0;
    std::function<void()> activate_;
    AnnouncePacer* pacer_;
};

}  // namespace zelvora
