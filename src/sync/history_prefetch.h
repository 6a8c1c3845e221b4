#pragma once

#include <QCoroTask>
#include <QJsonArray>

namespace zelvora {
class DatabaseService;
}

namespace zelvora::sync {
class SocketEventHost;

// Asks the server for the recent history of listed conversations that have
// unread messages but nothing stored, ten at a time, 200 ms apart.
QCoro::Task<void> prefetchHistory(SocketEventHost& host, DatabaseService& db, QJsonArray items);

// Touches one message of each of the first ten conversations so that their
// pages are in memory before the user opens them.
QCoro::Task<void> warmMessageCache(DatabaseService& db);

}  // namespace zelvora::sync
