/*
 * Toggles the location attached to a post. A set location is simply cleared; otherwise a coroutine
 * checks service and permission, takes the last known position or asks for a fresh one with a time
 * limit, and looks up a name for it. The page may be destroyed during a wait, so its members are
 * touched afterwards only behind a QPointer check, while the fix and the place live in the
 * coroutine's frame.
 */
#include <QCoroSignal>
#include <QPointer>
#include <QTimer>

#include "moments/publish_moment_page.h"
#include "moments/publish_moment_texts.h"
#include "platform/clock.h"
#include "platform/location_service.h"
#include "platform/log.h"
#include "ui/toast.h"

namespace zelvora::moments {

// Kept out of the anonymous namespace: coroutine frames hold them.
// One position request bounded by the clock seam: the fix, or the failure
// text, or `timeoutText` once the time is up. `settled` fires once.
class PublishFixRace : public QObject {
    Q_OBJECT
public:
    void start(LocationService& service, LocationAccuracy accuracy, int limitMs,
               QString timeoutText) {
        QPointer<PublishFixRace> self(this);
        QTimer::singleShot(Clock::current().delayMs(limitMs), this,
                           [this, timeoutText] { settle(tl::unexpected(timeoutText)); });
        // The lambda captures nothing and takes parameters, which the coroutine frame copies;
        // captures would die with the temporary lambda. The request is not cancelled on timeout,
        // hence the guarded pointer for a late answer.
        [](QPointer<PublishFixRace> race, LocationService* s, LocationAccuracy a,
           int ms) -> QCoro::Task<void> {
            auto fix = co_await s->currentPosition(a, ms);
            if (race) race->settle(std::move(fix));
        }(self, &service, accuracy, limitMs);
    }
    void settle(tl::expected<GeoPosition, QString> outcome) {
        // The first outcome wins; whichever of timer and request comes second is ignored.
        if (done_) return;
        done_ = true;
        outcome_ = std::move(outcome);
        // Emitted from the event loop, because a position that is ready at once would otherwise
        // signal before publishPositionWithin() begins to wait.
        QTimer::singleShot(0, this, [this] { Q_EMIT settled(); });
    }
    tl::expected<GeoPosition, QString> outcome() const { return outcome_; }

Q_SIGNALS:
    void settled();

private:
    bool done_ = false;
    tl::expected<GeoPosition, QString> outcome_ = tl::unexpected(QString());
};

QCoro::Task<tl::expected<GeoPosition, QString>> publishPositionWithin(LocationService& service,
                                                                      LocationAccuracy accuracy,
                                                                      int limitMs,
                                                                      QString timeoutText) {
    auto* race = new PublishFixRace;
    race->start(service, accuracy, limitMs, std::move(timeoutText));
    co_await qCoro(race, &PublishFixRace::settled);
    auto outcome = race->outcome();
    // The coroutine may resume inside the race's own signal, so deletion waits for the event loop.
    race->deleteLater();
    co_return outcome;
}

QCoro::Task<void> PublishMomentPage::toggleMomentLocation() {
    if (location_) {
        location_.reset();
        refreshRows();
        co_return;
    }
    // A second tap during a search is ignored.
    if (isLocating_) co_return;
    QPointer<PublishMomentPage> self(this);
    isLocating_ = true;
    refreshRows();
    LocationService& locator = LocationService::current();
    tl::expected<GeoPosition, QString> fix = tl::unexpected(QString());
    if (!co_await locator.serviceEnabled()) {
        fix = tl::unexpected(publishText("定位服务未开启"));
    } else {
        LocationPermission permission = co_await locator.checkPermission();
        if (permission == LocationPermission::denied)
            permission = co_await locator.requestPermission();
        if (permission == LocationPermission::denied) {
            fix = tl::unexpected(publishText("定位权限被拒绝"));
        } else if (permission == LocationPermission::deniedForever) {
            fix = tl::unexpected(publishText("定位权限被永久拒绝，请在系统设置中开启"));
        } else if (const auto last = co_await locator.lastKnownPosition()) {
            fix = *last;
        } else {
            // Reached only without a last known position. Any failure here, not just a timeout,
            // moves on to medium accuracy, and only the second failure text is shown.
            fix = co_await publishPositionWithin(locator, LocationAccuracy::high, kHighAccuracyMs,
                                                 publishText("高精度定位超时"));
            if (!fix)
                fix = co_await publishPositionWithin(
                    locator, LocationAccuracy::medium, kMediumAccuracyMs,
                    publishText("获取定位超时，请检查网络或GPS设置后重试"));
        }
    }
    if (fix) {
        // Placeholders stand until the lookup replaces them; a failed or blank lookup still
        // attaches the coordinates.
        PublishLocation place{publishText("未知位置"), publishText("未知地址"), fix->latitude,
                              fix->longitude};
        const auto found = co_await locator.reverseGeocode(fix->latitude, fix->longitude);
        if (found) {
            if (!found->name.isEmpty()) place.name = found->name;
            if (!found->address.isEmpty()) place.address = found->address;
        } else {
            logLine(publishTag(), publishText("反向地理编码失败: ") + found.error());
        }
        if (self) location_ = place;
    } else if (self) {
        showToast(this, withoutExceptionWord(fix.error()), ui::AppToastType::error);
    }
    if (!self) co_return;
    // Cleared after success and failure alike; left set, it would block later taps.
    isLocating_ = false;
    refreshRows();
}

}  // namespace zelvora::moments

#include "publish_moment_location.moc"
