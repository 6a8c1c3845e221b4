// zelvora_fake_notify_daemon [--caps a,b,c] [--show]
//
// Owns "org.freedesktop.Notifications" on the session bus (or the bus named
// by --bus ADDRESS), records every Notify call and emits ActionInvoked and
// NotificationClosed on request through org.zelvora.FakeNotifications at
// /control (Recorded, Invoke, Close, Clear). With --show it also draws each
// notification as a small popup in the top-right corner of the screen; a
// click on a popup invokes its "default" action as a real daemon would.
#include <QApplication>
#include <QCommandLineParser>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMap>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>

namespace {

// A mouse press, whichever the button, only runs the callback. The popup never closes itself:
// Daemon's callback goes through invoke to close, which deletes it.
class Popup : public QWidget {
public:
    Popup(const QString& summary, const QString& body, bool markup, std::function<void()> onClick)
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
          onClick_(std::move(onClick)) {
        // Showing the popup does not activate it, so the window in use keeps its focus.
        setAttribute(Qt::WA_ShowWithoutActivating);
        setStyleSheet(
            QStringLiteral("Popup, QWidget#box{background:#2B2D31;} QLabel{color:#F2F3F5;}"));
        // The #box selector matches this name. Without Q_OBJECT the widget's meta-object reports
        // QWidget, not Popup.
        setObjectName(QStringLiteral("box"));
        auto* box = new QVBoxLayout(this);
        box->setContentsMargins(14, 10, 14, 12);
        auto* app = new QLabel(QStringLiteral("Zelvora"), this);
        app->setStyleSheet(QStringLiteral("color:#9AA0A6;font-size:11px;"));
        auto* title = new QLabel(summary, this);
        title->setStyleSheet(QStringLiteral("font-weight:600;font-size:14px;"));
        title->setTextFormat(Qt::PlainText);
        auto* text = new QLabel(body, this);
        text->setTextFormat(markup ? Qt::RichText : Qt::PlainText);
        text->setWordWrap(true);
        box->addWidget(app);
        box->addWidget(title);
        box->addWidget(text);
        setFixedWidth(340);
    }

protected:
    void mousePressEvent(QMouseEvent*) override {
        if (onClick_) onClick_();
    }

private:
    std::function<void()> onClick_;
};

// Both the bus and the popups drive this object. Every slot in the public section is exported, so
// invoke and close are callable on the bus next to the standard methods.
class Daemon : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    Daemon(QStringList caps, bool show) : caps_(std::move(caps)), show_(show) {}

    QJsonArray recorded;

public Q_SLOTS:
    QStringList GetCapabilities() { return caps_; }

    uint Notify(const QString& appName, uint replacesId, const QString& appIcon,
                const QString& summary, const QString& body, const QStringList& actions,
                const QVariantMap& hints, int expireTimeout) {
        // Ids start at 1 and each call takes a new one, even when replacesId is set: a second
        // Notify with replacesId 1 returns 2.
        const uint id = ++lastId_;
        // The unsigned ids go in as double, which holds every 32-bit value exactly.
        recorded.append(QJsonObject{{"id", double(id)},
                                    {"appName", appName},
                                    {"replacesId", double(replacesId)},
                                    {"appIcon", appIcon},
                                    {"summary", summary},
                                    {"body", body},
                                    {"actions", QJsonArray::fromStringList(actions)},
                                    {"hints", QJsonObject::fromVariantMap(hints)},
                                    {"expireTimeout", expireTimeout}});
        if (show_) popUp(id, summary, body);
        return id;
    }

    void CloseNotification(uint id) { close(id, 3); }

    // Qt sends the return value as the first output and the reference parameters after it, so the
    // caller receives name, vendor, version, specification version in that order.
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion) {
        vendor = QStringLiteral("zelvora-tests");
        version = QStringLiteral("1");
        specVersion = QStringLiteral("1.2");
        return QStringLiteral("zelvora-fake-daemon");
    }

    // The action goes out before the close, so a client that forgets an id on NotificationClosed
    // still sees its action. Reason 2 means dismissed by the user.
    void invoke(uint id, const QString& key) {
        Q_EMIT ActionInvoked(id, key);
        close(id, 2);
    }
    // The signal is emitted even when the id has no popup, as is always so without --show.
    // deleteLater matters because a click arrives here from inside the popup's own
    // mousePressEvent.
    void close(uint id, uint reason) {
        if (auto popup = popups_.take(id)) popup->deleteLater();
        restack();
        Q_EMIT NotificationClosed(id, reason);
    }

Q_SIGNALS:
    void NotificationClosed(uint id, uint reason);
    void ActionInvoked(uint id, const QString& actionKey);

private:
    void popUp(uint id, const QString& summary, const QString& body) {
        auto* popup = new Popup(summary, body, caps_.contains(QStringLiteral("body-markup")),
                                [this, id] { invoke(id, QStringLiteral("default")); });
        popups_.insert(id, popup);
        // The size is settled first because restack places the popups by their width and height.
        popup->adjustSize();
        popup->show();
        restack();
        // The popup's lifetime is fixed at 8 seconds; expireTimeout is only recorded. The contains
        // check prevents a second NotificationClosed for a popup that was already clicked or
        // closed.
        QTimer::singleShot(8000, this, [this, id] {
            if (popups_.contains(id)) close(id, 1);
        });
    }
    // Map order is id order, so the oldest popup is on top and the rest move up when one goes. On
    // an area from 0,0 with right edge 1919, a 340-wide popup sits at x 1567; if the first is 80
    // tall, the second starts at y 100.
    void restack() {
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        int y = area.top() + 12;
        for (auto it = popups_.begin(); it != popups_.end(); ++it) {
            if (!*it) continue;
            (*it)->move(area.right() - (*it)->width() - 12, y);
            y += (*it)->height() + 8;
        }
    }

    QStringList caps_;
    bool show_;
    uint lastId_ = 0;
    QMap<uint, QPointer<Popup>> popups_;
};

class Control : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.zelvora.FakeNotifications")
public:
    explicit Control(Daemon& daemon) : daemon_(daemon) {}

public Q_SLOTS:
    QString Recorded() {
        return QString::fromUtf8(QJsonDocument(daemon_.recorded).toJson(QJsonDocument::Compact));
    }
    void Invoke(uint id, const QString& key) { daemon_.invoke(id, key); }
    void Close(uint id, uint reason) { daemon_.close(id, reason); }
    // Only the record is emptied: ids keep counting and open popups stay.
    void Clear() { daemon_.recorded = QJsonArray(); }

private:
    // Not owned; main declares the daemon first, so it outlives this object.
    Daemon& daemon_;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({"caps", "Capabilities, comma-separated.", "list", "actions,body"});
    parser.addOption({"show", "Draw each notification as a popup."});
    parser.addOption({"bus", "Bus address (default: the session bus).", "address"});
    parser.process(app);
    QStringList caps = parser.value("caps").split(',', Qt::SkipEmptyParts);

    QDBusConnection bus = parser.isSet("bus")
                              ? QDBusConnection::connectToBus(parser.value("bus"), "fake-daemon")
                              : QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "fake notify daemon: no bus\n");
        return 1;
    }
    Daemon daemon(caps, parser.isSet("show"));
    Control control(daemon);
    // Both objects are registered before the name is claimed, so a client that sees the name
    // appear finds them already there.
    bus.registerObject("/org/freedesktop/Notifications", &daemon,
                       QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals);
    bus.registerObject("/control", &control, QDBusConnection::ExportAllSlots);
    // Fails when another process already owns the name, such as a desktop's real notification
    // daemon.
    if (!bus.registerService("org.freedesktop.Notifications")) {
        std::fprintf(stderr, "fake notify daemon: name taken\n");
        return 1;
    }
    std::printf("READY\n");
    // Piped stdout is normally buffered, so without the flush a parent process waiting for READY
    // would not see it while the event loop runs.
    std::fflush(stdout);
    return app.exec();
}

#include "main.moc"
