/*
 * Answers position requests from one Qt Positioning source, which is looked up on first use and
 * then kept. A request for a fresh fix first sets up a FixWait on the source and only then asks
 * for an update, so no signal is missed. FixWait folds a fix, an error, the loss of the source and
 * a timeout into one outcome, which the coroutine reads once `settled` has fired. Checking and
 * requesting permission give the same answer, taken from the error state of the source.
 */
#include "platform/location_service.h"

#include <QCoroSignal>
#include <QFile>
#include <QGeoPositionInfoSource>
#include <QNmeaPositionInfoSource>
#include <QPointer>
#include <QTimer>

#include "platform/log.h"
#include "platform/preferences.h"

namespace zelvora {

namespace {

LocationService* g_location = nullptr;

// The one outcome of a position request: a fix, an error or the end of the
// time allowed, whichever comes first; `settled` fires once.
class FixWait : public QObject {
    Q_OBJECT
public:
    FixWait(QGeoPositionInfoSource* source, int limitMs) {
        connect(source, &QGeoPositionInfoSource::positionUpdated, this,
                [this](const QGeoPositionInfo& info) {
                    // An invalid update is ignored, not taken as a failure; the wait goes on for a
                    // valid one, an error or the limit.
                    if (info.isValid())
                        settle(GeoPosition{info.coordinate().latitude(),
                                           info.coordinate().longitude()});
                });
        connect(source, &QGeoPositionInfoSource::errorOccurred, this,
                [this](QGeoPositionInfoSource::Error error) {
                    settle(tl::unexpected(error == QGeoPositionInfoSource::UpdateTimeoutError
                                              ? QStringLiteral("定位超时")
                                              : QStringLiteral("定位失败")));
                });
        // A destroyed source sends nothing more, so this spares the caller the rest of the time
        // limit.
        connect(source, &QObject::destroyed, this,
                [this] { settle(tl::unexpected(QStringLiteral("定位失败"))); });
        limit_.setSingleShot(true);
        connect(&limit_, &QTimer::timeout, this,
                [this] { settle(tl::unexpected(QStringLiteral("定位超时"))); });
        // A negative limit is raised to 0, which ends the wait on the next pass of the event loop.
        limit_.start(std::max(0, limitMs));
    }
    // The first outcome wins; later ones find done_ set and change nothing. `settled` is sent from
    // the event loop, not directly, because a source may report while requestUpdate() is still
    // running, before the coroutine awaits the signal. A direct emission would then be lost and
    // the coroutine would hang.
    void settle(tl::expected<GeoPosition, QString> outcome) {
        if (done_) return;
        done_ = true;
        limit_.stop();
        outcome_ = std::move(outcome);
        QTimer::singleShot(0, this, [this] { Q_EMIT settled(); });
    }
    tl::expected<GeoPosition, QString> outcome() const { return outcome_; }

Q_SIGNALS:
    void settled();

private:
    QTimer limit_;
    bool done_ = false;
    tl::expected<GeoPosition, QString> outcome_ = tl::unexpected(QString());
};

// Qt Positioning: an NMEA file replayed when the setting names one, else the
// desktop's default source (geoclue where there is one). Qt 6.4 has no
// permission interface: a source that exists counts as allowed, and its
// access error as refused. There is no reverse geocoder on this platform.
class QtLocationService : public LocationService {
public:
    QtLocationService() = default;
    explicit QtLocationService(QString nmeaFile) : nmeaFile_(std::move(nmeaFile)) {}
    // The source is created without a parent, so it is deleted here; a replayed file is its child
    // and goes with it.
    ~QtLocationService() override { delete source_; }
    QCoro::Task<bool> serviceEnabled() override { co_return source() != nullptr; }
    QCoro::Task<LocationPermission> checkPermission() override { co_return permission(); }
    QCoro::Task<LocationPermission> requestPermission() override { co_return permission(); }
    QCoro::Task<std::optional<GeoPosition>> lastKnownPosition() override {
        QGeoPositionInfoSource* s = source();
        if (!s) co_return std::nullopt;
        const QGeoPositionInfo info = s->lastKnownPosition();
        if (!info.isValid()) co_return std::nullopt;
        co_return GeoPosition{info.coordinate().latitude(), info.coordinate().longitude()};
    }
    QCoro::Task<tl::expected<GeoPosition, QString>> currentPosition(LocationAccuracy accuracy,
                                                                    int timeoutMs) override {
        QPointer<QGeoPositionInfoSource> s = source();
        if (!s) co_return tl::unexpected(QString::fromUtf8("定位服务未开启"));
        s->setPreferredPositioningMethods(accuracy == LocationAccuracy::high
                                              ? QGeoPositionInfoSource::SatellitePositioningMethods
                                              : QGeoPositionInfoSource::AllPositioningMethods);
        // The wait outlasts the source's own limit by 500 ms, so that a source which reports its
        // timeout can do so first. With timeoutMs at 10000, the source gets 10 s and a silent one
        // is given up after 10.5 s.
        FixWait wait(s, timeoutMs + 500);
        s->requestUpdate(timeoutMs);
        co_await qCoro(&wait, &FixWait::settled);
        co_return wait.outcome();
    }
    QCoro::Task<tl::expected<GeoPlace, QString>> reverseGeocode(double, double) override {
        co_return tl::unexpected(QString::fromUtf8("没有可用的地理编码服务"));
    }

private:
    // Having no source at all also yields granted; serviceEnabled() is what tells that case apart.
    LocationPermission permission() {
        QGeoPositionInfoSource* s = source();
        if (s && s->error() == QGeoPositionInfoSource::AccessError)
            return LocationPermission::denied;
        return LocationPermission::granted;
    }
    QGeoPositionInfoSource* source() {
        // The flag is separate from the pointer so that a desktop without a source is asked once,
        // not on every call. A setting changed later does not affect this object.
        if (tried_) return source_;
        tried_ = true;
        // A file given to the constructor wins, then the stored setting, then the environment
        // variable. If the variable names a.nmea and the setting b.nmea, b.nmea is replayed.
        QString nmea = nmeaFile_.isEmpty() ? qEnvironmentVariable("ZELVORA_NMEA_FILE") : nmeaFile_;
        if (nmeaFile_.isEmpty() && Preferences::isOpen())
            nmea = Preferences::instance()
                       .getString(QStringLiteral("location/nmeaFile"))
                       .value_or(nmea);
        if (!nmea.isEmpty()) {
            auto* file = new QFile(nmea);
            if (file->open(QIODevice::ReadOnly)) {
                auto* replay = new QNmeaPositionInfoSource(QNmeaPositionInfoSource::SimulationMode);
                // setDevice() does not take ownership, and the file must live as long as the
                // replay reads from it.
                file->setParent(replay);
                replay->setDevice(file);
                source_ = replay;
                return source_;
            }
            logLine(QStringLiteral("[Location]"), QStringLiteral("NMEA file unreadable: ") + nmea);
            delete file;
        }
        // Reached without a file name or with an unreadable file. The result may be null, which
        // the callers treat as no service.
        source_ = QGeoPositionInfoSource::createDefaultSource(nullptr);
        return source_;
    }

    QString nmeaFile_;
    bool tried_ = false;
    QGeoPositionInfoSource* source_ = nullptr;
};

}  // namespace

LocationService& LocationService::current() {
    // Never destroyed: its source may belong to a plugin gone at exit.
    static auto* fallback = new QtLocationService;
    return g_location ? *g_location : *fallback;
}

std::unique_ptr<LocationService> LocationService::desktop(const QString& nmeaFile) {
    return std::make_unique<QtLocationService>(nmeaFile);
}

// The pointer is only borrowed: reset it before the installed service is destroyed.
void LocationService::setCurrent(LocationService* service) {
    g_location = service;
}

}  // namespace zelvora

#include "location_service.moc"
