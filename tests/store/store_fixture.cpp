/*
 * Gives the store tests their scaffolding: a raw SQLite connection that reports SQL errors as test
 * failures, fixtures that run a DatabaseService on a temporary folder, and helpers that turn maps
 * into store records by way of JSON. The user fixture switches the store to a user before it asks
 * for the path, so the raw connection opens the file in use after the switch. Teardown runs the
 * other way, closing the raw connection before the service goes.
 */
#include "store_fixture.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlRecord>
#include <atomic>

namespace zelvora::test {

namespace {
// Qt registers connections by name for the whole process, and adding a name twice replaces the
// first connection. The counter gives each RawDb a name of its own.
std::atomic<int> rawCounter{0};
}

RawDb::RawDb(const QString& path) {
    name_ = QStringLiteral("test_raw_%1").arg(rawCounter.fetch_add(1));
    db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
    db_.setDatabaseName(path);
    // Waits up to 5 s for a lock held by another connection to the same file, where SQLite would
    // otherwise report busy at once.
    db_.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!db_.open()) ADD_FAILURE() << db_.lastError().text().toStdString();
}

RawDb::~RawDb() {
    db_.close();
    // Drops this handle first: removeDatabase() expects that no QSqlDatabase still refers to the
    // connection.
    db_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(name_);
}

void RawDb::exec(const QString& sql, const QVariantList& args) {
    QSqlQuery q(db_);
    if (!q.prepare(sql)) {
        ADD_FAILURE() << sql.toStdString() << ": " << q.lastError().text().toStdString();
        return;
    }
    for (int i = 0; i < args.size(); ++i) q.bindValue(i, args[i]);
    if (!q.exec()) ADD_FAILURE() << sql.toStdString() << ": " << q.lastError().text().toStdString();
}

QList<QVariantMap> RawDb::rows(const QString& sql, const QVariantList& args) {
    QSqlQuery q(db_);
    QList<QVariantMap> out;
    if (!q.prepare(sql)) {
        ADD_FAILURE() << sql.toStdString() << ": " << q.lastError().text().toStdString();
        return out;
    }
    for (int i = 0; i < args.size(); ++i) q.bindValue(i, args[i]);
    if (!q.exec()) {
        ADD_FAILURE() << sql.toStdString() << ": " << q.lastError().text().toStdString();
        return out;
    }
    while (q.next()) {
        QVariantMap row;
        const QSqlRecord rec = q.record();
        // A SQL NULL is stored as an invalid QVariant. Of two columns with the same name only the
        // later one survives in the map.
        for (int i = 0; i < rec.count(); ++i)
            row.insert(rec.fieldName(i), q.value(i).isNull() ? QVariant() : q.value(i));
        out << row;
    }
    return out;
}

QVariant RawDb::value(const QString& sql, const QVariantList& args) {
    const auto r = rows(sql, args);
    // No row and a NULL both give an invalid QVariant. A map is ordered by key, so "SELECT b, a"
    // would return a; ask for one column.
    if (r.isEmpty() || r.first().isEmpty()) return {};
    return r.first().first();
}

void StoreTest::SetUp() {
    ASSERT_TRUE(dir_.isValid());
    store_ = std::make_unique<DatabaseService>(dir_.path());
}

void StoreTest::TearDown() {
    store_.reset();
}

QString StoreTest::path() {
    return sync(store_->currentDatabasePath());
}

void StoreTest::restart() {
    // The old service must be gone before the new one opens the folder; assigning alone would
    // build the new one while the old still lives.
    store_.reset();
    store_ = std::make_unique<DatabaseService>(dir_.path());
}

void UserStoreTest::SetUp() {
    StoreTest::SetUp();
    sync(store().switchUser(QStringLiteral("me")));
    raw_ = std::make_unique<RawDb>(path());
}

void UserStoreTest::TearDown() {
    raw_.reset();
    StoreTest::TearDown();
}

// Fills in what a test leaves out: msg("7", "c", 3) gets the content "m7" and the time 3000. An
// empty but non-null content is kept, while a createdAt of 0 is replaced by seq * 1000.
QVariantMap msg(const QString& id, const QString& conv, qint64 seq, const QString& content,
                int contentType, qint64 createdAt, const QString& sender) {
    return {{QStringLiteral("id"), id},
            {QStringLiteral("conversationId"), conv},
            {QStringLiteral("senderId"), sender},
            {QStringLiteral("content"), content.isNull() ? QStringLiteral("m") + id : content},
            {QStringLiteral("contentType"), contentType},
            {QStringLiteral("seqId"), seq},
            {QStringLiteral("createdAt"), createdAt ? createdAt : seq * 1000}};
}

store::Message wireMessage(const QVariantMap& message) {
    return store::messageFromWire(QJsonObject::fromVariantMap(message));
}

QList<store::Message> wireMessages(const QVariantList& messages) {
    return store::messagesFromWire(QJsonArray::fromVariantList(messages));
}

QList<store::Conversation> wireConversations(const QVariantList& items) {
    return store::conversationsFromWire(QJsonArray::fromVariantList(items));
}

QList<store::GroupMember> wireMembers(const QVariantList& members) {
    return store::groupMembersFromWire(QJsonArray::fromVariantList(members));
}

}  // namespace zelvora::test
