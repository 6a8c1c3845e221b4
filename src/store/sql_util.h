#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <optional>

namespace zelvora::store {

// Prepares `sql`; throws DatabaseError when it does not compile.
QSqlQuery prepare(QSqlDatabase& db, const QString& sql);
// Binds `args` positionally and executes; throws DatabaseError on failure.
void execBound(QSqlQuery& query, const QVariantList& args);
// Executes with the values bound so far; throws DatabaseError on failure.
void execPrepared(QSqlQuery& query);
// prepare + execBound.
QSqlQuery execSql(QSqlDatabase& db, const QString& sql, const QVariantList& args = {});

// Rows as maps from column name to value; NULL is an invalid QVariant.
QList<QVariantMap> readRows(QSqlQuery& query);

// "?,?,?" for an IN list of `count` values.
QString placeholders(int count);

// One write transaction; rolled back unless commit() ran. IMMEDIATE, so a
// read-merge-write inside it cannot interleave with another writer.
class Transaction {
public:
    explicit Transaction(QSqlDatabase& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

private:
    QSqlDatabase& db_;
    bool open_ = false;
};

}  // namespace zelvora::store
