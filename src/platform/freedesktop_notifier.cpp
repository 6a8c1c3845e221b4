/*
 * Shows desktop notifications through the org.freedesktop.Notifications D-Bus service.
 * initialize() asks the daemon for its capabilities, and show() sends nothing until such a query
 * has succeeded. The capabilities then decide whether the body is escaped and whether the program
 * plays its own sound. The id the daemon returns is stored with the payload, so that a later
 * action signal can be turned into clicked().
 */
#include "platform/freedesktop_notifier.h"

#include <QCoroDBusPendingCall>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QVariantMap>

#include "platform/log.h"
#include "platform/notification_sound.h"

namespace zelvora {

namespace {
const QString kFreedesktopNotifierTag = QStringLiteral("[DesktopNotification]");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

QDBusMessage call(const QString& method) {
    return QDBusMessage::createMethodCall(QLatin1String(FreedesktopNotifier::kService),
                                          QLatin1String(FreedesktopNotifier::kPath), kInterface,
                                          method);
}
}  // namespace

FreedesktopNotifier::FreedesktopNotifier(QDBusConnection bus, NotificationSound* sound,
                                         QObject* parent)
    : DesktopNotifier(parent),
      bus_(std::move(bus)),
      sound_(sound),
      watcher_(new QDBusServiceWatcher(QLatin1String(kService), bus_,
                                       QDBusServiceWatcher::WatchForRegistration, this)) {
    const QString service = QLatin1String(kService);
    const QString path = QLatin1String(kPath);
    // These D-Bus connections find their slots by name at run time, so renaming a slot or changing
    // its argument types breaks them without a compile error.
    bus_.connect(service, path, kInterface, QStringLiteral("ActionInvoked"), this,
                 SLOT(onActionInvoked(uint, QString)));
    bus_.connect(service, path, kInterface, QStringLiteral("NotificationClosed"), this,
                 SLOT(onClosed(uint, uint)));
    // A daemon started after us (or restarted) is asked again.
    connect(watcher_, &QDBusServiceWatcher::serviceRegistered, this,
            [this] { fetchCapabilities(); });
}

FreedesktopNotifier::~FreedesktopNotifier() = default;

// Escapes in a single pass, so the ampersands it inserts are not escaped again.
QString FreedesktopNotifier::escapeMarkup(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('&'))
            out += QLatin1String("&amp;");
        else if (c == QLatin1Char('<'))
            out += QLatin1String("&lt;");
        else if (c == QLatin1Char('>'))
            out += QLatin1String("&gt;");
        else
            out += c;
    }
    return out;
}

QCoro::Task<bool> FreedesktopNotifier::initialize() {
    bool ok = false;
    ok = co_await fetchCapabilities();
    co_return ok;
}

QCoro::Task<bool> FreedesktopNotifier::fetchCapabilities() {
    // The object may be destroyed while the reply is awaited. The QPointer then turns null, and
    // the coroutine ends without touching a member.
    QPointer<FreedesktopNotifier> self(this);
    QDBusPendingCall pending =
        bus_.asyncCall(call(QStringLiteral("GetCapabilities")), kCapabilitiesTimeoutMs);
    QDBusMessage reply;
    reply = co_await pending;
    if (!self) co_return false;
    // A timeout or an absent service arrives as an error message and not as an exception, so both
    // end up here. With available_ false, show() returns early until a later query succeeds.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        available_ = false;
        if (!missingLogged_) {
            missingLogged_ = true;
            logLine(kFreedesktopNotifierTag, QStringLiteral("no notification daemon: ") + reply.errorMessage());
        }
        co_return false;
    }
    capabilities_ = reply.arguments().constFirst().toStringList();
    available_ = true;
    // After a success the next failure is logged once more, so a daemon that goes away is
    // reported, but repeated failures are not.
    missingLogged_ = false;
    debugLine(kFreedesktopNotifierTag, QStringLiteral("daemon capabilities: ") + capabilities_.join(QLatin1Char(',')));
    co_return true;
}

QCoro::Task<bool> FreedesktopNotifier::show(DesktopNotification n) {
    if (!available_) co_return false;
    QPointer<FreedesktopNotifier> self(this);
    // Escaping is done only for a daemon that reads markup; one that shows plain text would
    // display the escape sequences themselves.
    const bool markup = capabilities_.contains(QLatin1String("body-markup"));
    const bool daemonSound = capabilities_.contains(QLatin1String("sound"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("zelvora"));
    hints.insert(QStringLiteral("category"), QStringLiteral("im.received"));
    hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
    QDBusMessage msg = call(QStringLiteral("Notify"));
    // The order and types of these arguments form the signature of Notify, which is why the two
    // numbers are cast explicitly. The 0 asks for a new notification instead of replacing one, and
    // -1 leaves the display time to the daemon. Actions come as pairs of key and label; the key
    // must stay the one onActionInvoked() compares with.
    msg << QStringLiteral("Zelvora") << uint(0) << QString() << n.title
        << (markup ? escapeMarkup(n.body) : n.body)
        << QStringList{QStringLiteral("default"), QStringLiteral("打开")} << hints << int(-1);
    QDBusPendingCall pending = bus_.asyncCall(msg, kNotifyTimeoutMs);
    QDBusMessage reply;
    reply = co_await pending;
    if (!self) co_return false;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        logLine(kFreedesktopNotifierTag, QStringLiteral("Notify failed: ") + reply.errorMessage());
        co_return false;
    }
    track(reply.arguments().constFirst().toUInt(), n.payload);
    // A daemon with the sound capability can act on the sound hint above, and playing here as well
    // could be heard twice.
    if (!daemonSound && sound_) sound_->play();
    co_return true;
}

// Keeps payloads for the most recent notifications, dropping the oldest beyond kMaxTracked. An id
// that comes again gets the new payload but keeps its place, so the queue holds no id twice. A
// click on a dropped notification is ignored.
void FreedesktopNotifier::track(uint daemonId, const QString& payload) {
    if (!payloads_.contains(daemonId)) order_.enqueue(daemonId);
    payloads_.insert(daemonId, payload);
    while (order_.size() > kMaxTracked) payloads_.remove(order_.dequeue());
}

void FreedesktopNotifier::onActionInvoked(uint id, const QString& actionKey) {
    if (actionKey != QLatin1String("default")) return;
    const auto it = payloads_.constFind(id);
    if (it == payloads_.cend()) return;  // another program's notification
    Q_EMIT clicked(it.value());
}

void FreedesktopNotifier::onClosed(uint id, uint) {
    // Both containers must lose the id together: ids of closed notifications left in the queue
    // would count towards the limit and push out payloads still in use.
    if (payloads_.remove(id)) order_.removeOne(id);
}

}  // namespace zelvora
