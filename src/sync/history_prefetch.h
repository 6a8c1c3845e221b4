#pragma once

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <functional>

namespace zelvora {
class DatabaseService;
}

namespace zelvora::sync {

using FrameSender = std::function<void(const QJsonObject& frame)>;

// Asks the server for the recent history of listed conversations that have
// unread messages but nothing stored, ten at a time, 200 ms apart, through
// `send`; stops once `owner` is gone.
QCoro::Task<void> prefetchHistory(QObject* owner, FrameSender send, DatabaseService& db,
                                  QJsonArray items);

// Touches one message of each of the first ten conversations so that their
// pages are in memory before the user opens them.
QCoro::Task<void> warmMessageCache(DatabaseService& db);

}  // namespace zelvora::sync
