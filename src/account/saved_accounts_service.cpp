/*
 * Keeps account records and running sessions in JSON files, and passwords in a key store. Each
 * change to a file runs as a callback that gets the current document and returns the new one, or
 * nullopt when there is nothing to write, so it builds on what the file holds then and not on an
 * earlier read. The accounts offered are the saved ones minus those whose session entry names a
 * live process. Every password operation first moves over what is left in the old password file.
 * Plain reads log a bad file and go on with an empty result.
 */
#include "account/saved_accounts_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QStandardPaths>
#include <QStringDecoder>
#include <algorithm>

#include "account/process_probe.h"
#include "platform/log.h"

namespace zelvora {
namespace {

const QString kSavedAccountsServiceTag = QStringLiteral("[SavedAccountsService]");

QString errorText(const std::exception& e) {
    return QString::fromUtf8(e.what());
}

// Strict at both steps, so a damaged entry gives nullopt and not a slightly different password. A
// stray '!' stops the base64 step; characters outside Latin-1 turn into '?' and stop it too.
std::optional<QString> decodeLegacyPassword(const QString& base64) {
    auto decoded =
        QByteArray::fromBase64Encoding(base64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    // Stateless makes a sequence cut off at the end count as an error instead of being held for a
    // next call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion to QString is what runs the decoder, so hasError() means something only after
    // it.
    QString text = utf8.decode(*decoded);
    if (utf8.hasError()) return std::nullopt;
    return text;
}

// An active-session value that names no running process.
bool isDeadEntry(const QString& value) {
    bool ok = false;
    const qint64 pid = value.toLongLong(&ok, 10);
    // Text that is not a number counts as dead without a process being looked up.
    return !ok || !processIsAlive(pid);
}

}  // namespace

// Does not read or create a file. The key store is held by reference and must outlive the service.
SavedAccountsService::SavedAccountsService(QString directory, SecureKeyStore& keys,
                                           QString passwordService, QObject* parent)
    : QObject(parent),
      dir_(std::move(directory)),
      keys_(keys),
      passwordService_(std::move(passwordService)),
      pid_(QCoreApplication::applicationPid()) {}

// Created at the first call and not deleted at exit. The application's name must be set before
// that call, since the data folder is derived from it and the path is then fixed.
SavedAccountsService& SavedAccountsService::instance() {
    static auto* service = new SavedAccountsService(defaultDirectory());
    return *service;
}

QString SavedAccountsService::defaultDirectory() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString SavedAccountsService::filePath(const char* name) const {
    return dir_ + QLatin1Char('/') + QLatin1String(name);
}

// A missing document is simply an empty list, while a wrong top level is logged as well.
// saveAccount and removeAccount rebuild the file from this list, so a record skipped here is gone
// from the file after their next write.
QList<SavedAccount> SavedAccountsService::parseAccounts(
    const std::optional<QJsonDocument>& doc) const {
    QList<SavedAccount> list;
    if (!doc) return list;
    if (!doc->isArray()) {
        logLine(kSavedAccountsServiceTag, QStringLiteral("读取已保存账号失败: 顶层不是数组"));
        return list;
    }
    const QJsonArray items = doc->array();
    for (qsizetype i = 0; i < items.size(); ++i) {
        QString why = QStringLiteral("记录不是对象");
        std::optional<SavedAccount> a;
        if (items[i].isObject()) a = SavedAccount::fromJson(items[i].toObject(), &why);
        if (a) {
            list.append(*a);
        } else {
            // Only the bad record is skipped; the others stay offered.
            logLine(kSavedAccountsServiceTag, QStringLiteral("读取已保存账号失败: 第 %1 条记录: %2").arg(i).arg(why));
        }
    }
    // Newest first; being stable, the sort leaves records with equal times in file order.
    std::stable_sort(list.begin(), list.end(), [](const SavedAccount& a, const SavedAccount& b) {
        return a.lastLoginAt > b.lastLoginAt;
    });
    return list;
}

QCoro::Task<QList<SavedAccount>> SavedAccountsService::readSavedAccounts() {
    SharedJsonFile file(filePath(kAccountsFile));
    try {
        co_return parseAccounts(file.read());
    } catch (const AccountFileError& e) {
        logLine(kSavedAccountsServiceTag, QStringLiteral("读取已保存账号失败: ") + errorText(e));
        co_return {};
    }
}

// Puts the record first and drops an older one with the same user id: saving B into A, B, C gives
// B, A, C. The old record is replaced whole, not merged, so a field left empty now is empty in the
// file.
QCoro::Task<void> SavedAccountsService::saveAccount(SavedAccount account) {
    SharedJsonFile file(filePath(kAccountsFile));
    file.update([&](std::optional<QJsonDocument> doc) -> std::optional<QJsonDocument> {
        QJsonArray out{account.toJson()};
        for (const SavedAccount& a : parseAccounts(doc))
            if (a.userId != account.userId) out.append(a.toJson());
        return QJsonDocument(out);
    });
    co_return;
}

// A file error leaves as an exception before the password is touched. A key store error comes back
// in the result, and by then the record is already gone.
QCoro::Task<KeyStoreResult<void>> SavedAccountsService::removeAccount(QString userId) {
    SharedJsonFile file(filePath(kAccountsFile));
    file.update([&](std::optional<QJsonDocument> doc) -> std::optional<QJsonDocument> {
        QJsonArray out;
        for (const SavedAccount& a : parseAccounts(doc))
            if (a.userId != userId) out.append(a.toJson());
        return QJsonDocument(out);
    });
    KeyStoreResult<void> forgotten;
    forgotten = co_await deletePassword(userId);
    co_return forgotten;
}

// The caller cannot tell an unreadable file from an empty one: both give an empty map, and the log
// line is the only difference.
QMap<QString, QString> SavedAccountsService::readMap(const SharedJsonFile& file,
                                                     const QString& failureLog) const {
    try {
        return mapFromDoc(file.read(), failureLog);
    } catch (const AccountFileError& e) {
        logLine(kSavedAccountsServiceTag, failureLog + errorText(e));
        return {};
    }
}

QMap<QString, QString> SavedAccountsService::mapFromDoc(const std::optional<QJsonDocument>& doc,
                                                        const QString& failureLog) const {
    QMap<QString, QString> map;
    if (!doc) return map;
    if (!doc->isObject()) {
        logLine(kSavedAccountsServiceTag, failureLog + QStringLiteral("顶层不是对象"));
        return map;
    }
    const QJsonObject o = doc->object();
    for (auto it = o.begin(); it != o.end(); ++it) {
        const QJsonValue v = it.value();
        // Values of other types are turned into text, so a process id stored as the number 4120
        // reads like "4120". A number that is not whole becomes "0". Null, arrays and objects are
        // serialised inside a one-element array, because a document needs an array or object at
        // the top, and the outer brackets are cut off: [null] becomes null.
        if (v.isString())
            map.insert(it.key(), v.toString());
        else if (v.isDouble())
            map.insert(it.key(), QString::number(v.toInteger()));
        else if (v.isBool())
            map.insert(it.key(), v.toBool() ? QStringLiteral("true") : QStringLiteral("false"));
        else
            map.insert(it.key(), QString::fromUtf8(
                                     QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact))
                                     .mid(1)
                                     .chopped(1));
    }
    return map;
}

// Writes every value as a string, so an entry that was a number in the file is a string after the
// next rewrite.
static QJsonDocument toDoc(const QMap<QString, QString>& map) {
    QJsonObject o;
    for (auto it = map.begin(); it != map.end(); ++it) o.insert(it.key(), it.value());
    return QJsonDocument(o);
}

QCoro::Task<QMap<QString, QString>> SavedAccountsService::readActiveSessions() {
    co_return readMap(SharedJsonFile(filePath(kSessionsFile)),
                      QStringLiteral("读取活跃会话失败: "));
}

QCoro::Task<void> SavedAccountsService::markActiveSession(QString userId) {
    SharedJsonFile file(filePath(kSessionsFile));
    file.update([&](std::optional<QJsonDocument> doc) -> std::optional<QJsonDocument> {
        QMap<QString, QString> map = mapFromDoc(doc, QStringLiteral("读取活跃会话失败: "));
        // There is one entry per user id: marking it again replaces the earlier process id, while
        // the other users' entries stay.
        map.insert(userId, QString::number(pid_));
        return toDoc(map);
    });
    co_return;
}

QCoro::Task<void> SavedAccountsService::removeActiveSession(QString userId) {
    SharedJsonFile file(filePath(kSessionsFile));
    file.update([&](std::optional<QJsonDocument> doc) -> std::optional<QJsonDocument> {
        QMap<QString, QString> map = mapFromDoc(doc, QStringLiteral("读取活跃会话失败: "));
        // Goes by user id alone; the stored process id is not compared with pid_.
        map.remove(userId);
        return toDoc(map);
    });
    co_return;
}

QCoro::Task<void> SavedAccountsService::pruneActiveSessions(QMap<QString, QString> sessions) {
    // The caller's snapshot only decides whether the file needs changing at all. An empty map ends
    // here too.
    if (std::none_of(sessions.cbegin(), sessions.cend(), isDeadEntry)) co_return;
    SharedJsonFile file(filePath(kSessionsFile));
    file.update([&](std::optional<QJsonDocument> doc) -> std::optional<QJsonDocument> {
        QMap<QString, QString> map = mapFromDoc(doc, QStringLiteral("读取活跃会话失败: "));
        const auto removed = map.removeIf([](auto it) { return isDeadEntry(it.value()); });
        // Another instance may have removed the dead entries since the snapshot; then there is
        // nothing to write.
        if (removed == 0) return std::nullopt;
        return toDoc(map);
    });
}

// With A, B and C saved, A held by a live process and B by one that has ended, pruning drops B's
// entry and the result is B and C. This process counts as live too, so accounts it has marked are
// left out.
QCoro::Task<QList<SavedAccount>> SavedAccountsService::getSelectableAccounts() {
    QList<SavedAccount> accounts = co_await readSavedAccounts();
    if (accounts.isEmpty()) co_return accounts;
    // Kept for the catch below, which filters this copy in memory when the file cannot be changed.
    QMap<QString, QString> before = co_await readActiveSessions();
    QMap<QString, QString> active;
    try {
        co_await pruneActiveSessions(before);
        // Read again, since pruning changes the file and not the map it was given.
        active = co_await readActiveSessions();
    } catch (const AccountFileError& e) {
        // The file could not be rewritten: still offer only the accounts that
        // no live process holds.
        logLine(kSavedAccountsServiceTag, QStringLiteral("清理活跃会话失败: ") + errorText(e));
        active = before;
        active.removeIf([](auto it) { return isDeadEntry(it.value()); });
    }
    accounts.removeIf([&](const SavedAccount& a) { return active.contains(a.userId); });
    co_return accounts;
}

void SavedAccountsService::dropLegacyEntries(const QStringList& userIds) {
    SharedJsonFile file(filePath(kLegacyPasswordsFile));
    // Set inside the callback but acted on after update() has returned, so the file is not removed
    // in the middle of its own update.
    bool emptied = false;
    file.update([&](std::optional<QJsonDocument> doc) -> std::optional<QJsonDocument> {
        if (!doc || !doc->isObject()) {
            emptied = true;
            return std::nullopt;
        }
        QJsonObject o = doc->object();
        bool changed = false;
        // The comma makes contains() run before remove(); the other way round, changed would stay
        // false and the file would not be rewritten.
        for (const QString& id : userIds) changed |= o.contains(id), o.remove(id);
        if (o.isEmpty()) {
            emptied = true;
            return std::nullopt;
        }
        // With A, B and C in the file, dropping A and C writes back B alone, dropping all three
        // empties it, and dropping an unknown id writes nothing.
        return changed ? std::optional<QJsonDocument>(QJsonDocument(o)) : std::nullopt;
    });
    // No clear-text copy is left behind once nothing in it is still needed.
    if (emptied) file.remove();
}

// The key store is written first and the file entries are dropped last. If it stops in between,
// the passwords are still in the file, and the next run finds those already moved and does not
// write them again.
QCoro::Task<void> SavedAccountsService::migrateLegacyPasswords() {
    SharedJsonFile file(filePath(kLegacyPasswordsFile));
    // This runs before every password operation; once the file is gone it costs no more than this
    // check.
    if (!QFileInfo::exists(file.path())) co_return;
    const QMap<QString, QString> legacy = readMap(file, QStringLiteral("读取密码文件失败: "));
    QStringList done;
    for (auto it = legacy.cbegin(); it != legacy.cend(); ++it) {
        const QString userId = it.key();
        // An entry that cannot be decoded skips the move but still counts as done, so it is
        // dropped from the file.
        const std::optional<QString> password = decodeLegacyPassword(it.value());
        if (password) {
            // A password already in the key store is newer than the legacy copy.
            KeyStoreResult<std::optional<QString>> current;
            current = co_await keys_.read(passwordService_, userId);
            KeyStoreResult<void> moved;
            if (current && !current->has_value())
                moved = co_await keys_.write(passwordService_, userId, *password);
            if (!current || !moved) {
                // A failed read is looked at first, since no write was tried in that case.
                const QString why = !current ? current.error().message : moved.error().message;
                logLine(kSavedAccountsServiceTag, QStringLiteral("迁移密码失败: ") + why);
                continue;  // the entry stays in the file for the next attempt
            }
        }
        done.append(userId);
    }
    // An unreadable file holds nothing usable: it goes too.
    dropLegacyEntries(done);
}

QCoro::Task<KeyStoreResult<void>> SavedAccountsService::savePassword(QString userId,
                                                                     QString password) {
    // An exception from the old file ends the call here, before the new password is written.
    co_await migrateLegacyPasswords();
    KeyStoreResult<void> saved;
    saved = co_await keys_.write(passwordService_, userId, password);
    co_return saved;
}

QCoro::Task<KeyStoreResult<std::optional<QString>>> SavedAccountsService::getPassword(
    QString userId) {
    // Must come first: the lookup below asks the key store alone and would miss a password that is
    // still in the old file.
    co_await migrateLegacyPasswords();
    KeyStoreResult<std::optional<QString>> password;
    password = co_await keys_.read(passwordService_, userId);
    co_return password;
}

QCoro::Task<KeyStoreResult<void>> SavedAccountsService::deletePassword(QString userId) {
    // Moving first matters here: a copy left in the old file would be put back into the key store
    // by the next password operation.
    co_await migrateLegacyPasswords();
    KeyStoreResult<void> forgotten;
    forgotten = co_await keys_.remove(passwordService_, userId);
    co_return forgotten;
}

}  // namespace zelvora
