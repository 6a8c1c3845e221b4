/*
 * Runs SQL through Qt and turns its error returns into DatabaseError. execSql goes through prepare
 * and execBound, which ends in execPrepared, so a failure at any of these stages is thrown with
 * the statement's text. Queries are forward-only, so readRows uses up the rows it returns.
 */
#include "store/sql_util.h"

#include <QSqlError>
#include <QSqlRecord>
#include <algorithm>

#include "store/database_error.h"

namespace zelvora::store {

namespace {

[[noreturn]] void fail(const QSqlError& error, const QString& sql) {
    QString text = error.text().trimmed();
    if (text.isEmpty()) text = QStringLiteral("unknown database error");
    throw DatabaseError(text + QStringLiteral(" (") + sql.simplified().left(200) +
                        QStringLiteral(")"));
}

}  // namespace

QSqlQuery prepare(QSqlDatabase& db, const QString& sql) {
    if (!db.isOpen()) throw DatabaseError(QStringLiteral("database is closed"));
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.prepare(sql)) fail(query.lastError(), sql);
    return query;
}

void execBound(QSqlQuery& query, const QVariantList& args) {
    for (int i = 0; i < args.size(); ++i) query.bindValue(i, args.at(i));
    execPrepared(query);
}

void execPrepared(QSqlQuery& query) {
    if (!query.exec()) fail(query.lastError(), query.lastQuery());
}

QSqlQuery execSql(QSqlDatabase& db, const QString& sql, const QVariantList& args) {
    QSqlQuery query = prepare(db, sql);
    execBound(query, args);
    return query;
}

QList<QVariantMap> readRows(QSqlQuery& query) {
    QList<QVariantMap> rows;
    const QSqlRecord record = query.record();
    const int columns = record.count();
    // Columns in key order, so that each row map is built by appending.
    QList<QPair<QString, int>> order;
    order.reserve(columns);
    for (int i = 0; i < columns; ++i) order.append({record.fieldName(i), i});
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // For columns id, name, id the stable sort keeps index 0 before index 2 for id; removing the
    // earlier one leaves 2. Unique, sorted names are also what makes the insert at cend() below a
    // plain append.
    for (int i = order.size() - 1; i > 0; --i)
        if (order[i].first == order[i - 1].first) order.removeAt(i - 1);  // last one wins
    while (query.next()) {
        QVariantMap row;
        for (const auto& [name, index] : order) {
            const QVariant value = query.value(index);
            row.insert(row.cend(), name, value.isNull() ? QVariant() : value);
        }
        rows.append(std::move(row));
    }
    return rows;
}

QString placeholders(int count) {
    QString text;
    text.reserve(count * 2);
    for (int i = 0; i < count; ++i) text += (i ? QStringLiteral(",?") : QStringLiteral("?"));
    return text;
}

Transaction::Transaction(QSqlDatabase& db) : db_(db) {
    execSql(db_, QStringLiteral("BEGIN IMMEDIATE"));
    open_ = true;
}

// Runs the query directly instead of through execSql, because an exception leaving a destructor
// would end the program.
Transaction::~Transaction() {
    if (!open_) return;
    QSqlQuery rollback(db_);
    rollback.exec(QStringLiteral("ROLLBACK"));
}

void Transaction::commit() {
    execSql(db_, QStringLiteral("COMMIT"));
    // Reached only after COMMIT succeeded; if it throws, open_ stays true and the destructor rolls
    // back.
    open_ = false;
}

}  // namespace zelvora::store
