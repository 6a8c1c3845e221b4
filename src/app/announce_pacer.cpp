/*
 * Filters chat frames and throttles their announcements with one single-shot timer per
 * conversation. offer() either announces at once or parks the message in arriving_;
 * checkArrivals() later moves parked messages that are not muted into the held slot of the open
 * window, and the window's timer announces that slot or closes the window. windows_ is the state
 * these steps share: an entry lives from the start of an announcement until a second ends with
 * nothing held. The coroutines can outlast this object or its session, so after a wait they test a
 * QPointer and generation_ before they touch members.
 */
#include "app/announce_pacer.h"

#include <QPointer>
#include <QTimer>
#include <utility>
#include <vector>

#include "app/incoming_message.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "store/conversation_dao.h"
#include "store/database_service.h"
#include "store/value_coercion.h"

namespace zelvora {

std::optional<AnnounceableMessage> announceableMessage(const QJsonObject& frame,
                                                       const sync::SyncService& sync) {
    if (frame.value(QLatin1String("type")).toString() != QLatin1String("new_message"))
        return std::nullopt;
    const QJsonValue dataValue = frame.value(QLatin1String("data"));
    if (!dataValue.isObject()) return std::nullopt;
    QJsonObject data = dataValue.toObject();
    const QJsonValue id = data.value(QLatin1String("conversationId"));
    if (!id.isString()) return std::nullopt;
    // Only what the filter reads.
    IncomingMessage message;
    message.conversationId = id.toString();
    if (message.conversationId.isEmpty()) return std::nullopt;
    message.senderId = store::scalarText(data.value(QLatin1String("senderId")));
    // A missing sender reaches the filter as an empty text, not as a null one.
    if (message.senderId.isNull()) message.senderId = QLatin1String("");
    if (!isAnnounceable(message, sync)) return std::nullopt;
    return AnnounceableMessage{std::move(message.conversationId), std::move(data)};
}

AnnouncePacer::AnnouncePacer(Store store, Announce announce, QObject* parent)
    : QObject(parent), store_(std::move(store)), announce_(std::move(announce)) {
    checkTimer_ = new QTimer(this);
    checkTimer_->setSingleShot(true);
    connect(checkTimer_, &QTimer::timeout, this,
            [this] { [[maybe_unused]] auto detached = checkArrivals(); });
}

AnnouncePacer::~AnnouncePacer() = default;

void AnnouncePacer::offer(const QString& conversationId, const QJsonObject& data) {
    // The entry exists while the first announcement is still being prepared, so a second message
    // that comes then is parked and not announced beside it.
    if (!windows_.contains(conversationId)) {
        announce(conversationId, data);
        return;
    }
    // Later messages replace earlier ones: only the newest is kept.
    arriving_.insert(conversationId, data);
    // A running timer is not restarted, so a steady burst cannot postpone the check. With a delay
    // of 100 ms, messages at 0, 40 and 90 ms share the check at 100 ms.
    if (!checkTimer_->isActive()) checkTimer_->start(Clock::current().delayMs(kCheckMs));
}

void AnnouncePacer::clear() {
    ++generation_;
    arriving_.clear();
    checkTimer_->stop();
    // The hash holds bare pointers, so the timers are deleted before the entries that name them
    // go.
    for (Window& w : windows_) delete w.timer;
    windows_.clear();
}

void AnnouncePacer::announce(const QString& conversationId, const QJsonObject& data) {
    auto it = windows_.find(conversationId);
    if (it == windows_.end()) {
        auto* timer = new QTimer(this);
        timer->setSingleShot(true);
        // A coarse timer may fire a little early: a second is a second.
        timer->setTimerType(Qt::PreciseTimer);
        connect(timer, &QTimer::timeout, this, [this, conversationId] {
            // The window is looked up by id when the timer fires, because iterators into the hash
            // do not survive later inserts.
            const auto w = windows_.find(conversationId);
            if (w == windows_.end()) return;
            if (!w->held) {
                closeWindow(conversationId);
                return;
            }
            // The slot is emptied before announce() runs, which finds the existing entry and
            // reuses its timer for the next second.
            announce(conversationId, *std::exchange(w->held, std::nullopt));
        });
        // Inserted before announce_ is called, with the timer still idle: the window covers the
        // wait for the announcement as well as the second after it.
        it = windows_.insert(conversationId, Window{timer, std::nullopt, 0});
    }
    // The lambda captures nothing and takes its state as arguments. Those are copied into the
    // coroutine's frame, while captures would be gone with the lambda object once this statement
    // ends.
    [[maybe_unused]] auto detached = [](QPointer<AnnouncePacer> self, quint64 generation,
                                        QString conversationId,
                                        QCoro::Task<void> shown) -> QCoro::Task<void> {
        // A failed announcement is logged and still starts the second; otherwise the timer would
        // never run and the window would stay open.
        try {
            co_await std::move(shown);
        } catch (const std::exception& e) {
            debugLine(QStringLiteral("[Announce]"),
                      QStringLiteral("not announced: ") + QString::fromUtf8(e.what()));
        }
        if (!self || self->generation_ != generation) co_return;
        const auto w = self->windows_.find(conversationId);
        if (w != self->windows_.end()) w->timer->start(Clock::current().delayMs(kWindowMs));
    }(this, generation_, conversationId, announce_(conversationId, data));
}

void AnnouncePacer::closeWindow(const QString& conversationId) {
    const auto it = windows_.find(conversationId);
    if (it == windows_.end()) return;
    // This runs inside the timer's own timeout handler, so the timer must outlive the call;
    // deleteLater() puts its end off to the event loop.
    it->timer->deleteLater();
    windows_.erase(it);
}

QCoro::Task<void> AnnouncePacer::checkArrivals() {
    QPointer<AnnouncePacer> self(this);
    const quint64 generation = generation_;
    // Checks can overlap when lookups are slow. If check 5 has filled a window's slot and check 4
    // finishes afterwards, 4 > 5 fails below and the older message is dropped.
    const quint64 check = ++checks_;
    // Takes the whole batch, so messages offered during the lookups gather for the next check.
    // Without a store the batch is dropped.
    const QHash<QString, QJsonObject> arrived = std::exchange(arriving_, {});
    DatabaseService* db = store_ ? store_() : nullptr;
    if (!db || arrived.isEmpty()) co_return;
    // Every lookup is issued at once; the store answers them in this order.
    std::vector<std::pair<QString, QCoro::Task<std::optional<store::Conversation>>>> lookups;
    lookups.reserve(arrived.size());
    for (auto it = arrived.cbegin(); it != arrived.cend(); ++it)
        lookups.emplace_back(it.key(), db->conversations().getConversation(it.key()));
    for (auto& [conversationId, lookup] : lookups) {
        std::optional<store::Conversation> row;
        try {
            row = co_await std::move(lookup);
        } catch (const std::exception& e) {
            // The session's store closed under the lookup: nothing to announce.
            debugLine(QStringLiteral("[Announce]"),
                      QStringLiteral("lookup failed: ") + QString::fromUtf8(e.what()));
            continue;
        }
        if (!self || generation_ != generation) co_return;
        if (isMutedRow(row)) continue;
        const QJsonObject data = arrived.value(conversationId);
        // Looked up only after the wait, since the window may have closed or opened anew in the
        // meantime.
        const auto it = windows_.find(conversationId);
        if (it == windows_.end()) {
            // The second ended while the store was asked: this one begins the next.
            announce(conversationId, data);
        } else if (check > it->heldCheck) {
            it->held = data;
            it->heldCheck = check;
        }
    }
}

}  // namespace zelvora
