#pragma once

// The per-user local store: its file, its table groups and its change feed.
// Callers reach the groups directly (db.messages().loadMessagesPage(...)).
// All SQL runs on one dedicated database thread, in the order the calls are
// issued; every store call returns a task that completes on the caller's
// thread. A failure of the database reaches the caller as a DatabaseError
// thrown from the co_await.

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <memory>

#include "store/change_feed.h"
#include "store/database_error.h"

namespace zelvora {

class DatabaseWorker;
class ConversationDao;
class MessageDao;
class AuxiliaryDao;
class MomentsCacheDao;

class DatabaseService : public QObject {
    Q_OBJECT

public:
    // `databaseDir` is the folder that holds the per-user files; empty means
    // the application data folder.
    explicit DatabaseService(QString databaseDir = {}, QObject* parent = nullptr);
    ~DatabaseService() override;

    static DatabaseService& instance();

    // "zelvora_<id>_v2.db", or "zelvora_v2.db" without a user. Ids made of
    // anything but letters, digits, "_" and "-" are encoded so that no id can
    // name a path outside the folder.
    static QString fileNameFor(const QString& userId);
    QString databaseDirectory() const;

    // Lifecycle.
    QCoro::Task<void> switchUser(QString userId);
    QCoro::Task<void> closeForLogout();
    // Full path of the file the next store call works on.
    [[nodiscard]] QCoro::Task<QString> currentDatabasePath();

    // Table groups (kept across user switches).
    ConversationDao& conversations();
    MessageDao& messages();
    AuxiliaryDao& auxiliary();
    MomentsCacheDao& momentsCache();
    // What changed, by kind.
    store::ChangeFeed& changeFeed();

private:
    QString dir_;
    store::ChangeFeed feed_;
    std::unique_ptr<DatabaseWorker> worker_;
    std::unique_ptr<ConversationDao> conversations_;
    std::unique_ptr<MessageDao> messages_;
    std::unique_ptr<AuxiliaryDao> auxiliary_;
    std::unique_ptr<MomentsCacheDao> moments_;
};

}  // namespace zelvora
