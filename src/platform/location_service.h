#pragma once

#include <QCoroTask>
#include <QString>
#include <memory>
#include <optional>
#include <tl/expected.hpp>

namespace zelvora {

enum class LocationPermission { granted, denied, deniedForever };
enum class LocationAccuracy { high, medium };

struct GeoPosition {
    double latitude = 0;
    double longitude = 0;
};

// A place found for a position.
struct GeoPlace {
    QString name;
    QString address;
};

// The machine's position service. The default one reads a position source of
// the desktop when there is one (or an NMEA file named by the setting
// "location/nmeaFile"); tests install their own.
class LocationService {
public:
    virtual ~LocationService() = default;

    virtual QCoro::Task<bool> serviceEnabled() = 0;
    virtual QCoro::Task<LocationPermission> checkPermission() = 0;
    virtual QCoro::Task<LocationPermission> requestPermission() = 0;
    virtual QCoro::Task<std::optional<GeoPosition>> lastKnownPosition() = 0;
    // A fresh fix, or why there is none. The caller bounds the wait itself;
    // `timeoutMs` is what the source may take at most.
    virtual QCoro::Task<tl::expected<GeoPosition, QString>> currentPosition(
        LocationAccuracy accuracy, int timeoutMs) = 0;
    virtual QCoro::Task<tl::expected<GeoPlace, QString>> reverseGeocode(double latitude,
                                                                        double longitude) = 0;

    static LocationService& current();
    // The desktop service; with `nmeaFile` it replays that file instead of
    // asking the desktop's source.
    [[nodiscard]] static std::unique_ptr<LocationService> desktop(const QString& nmeaFile = {});
    // nullptr restores the default service.
    static void setCurrent(LocationService* service);
};

}  // namespace zelvora
