#pragma once

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <optional>

#include "account/saved_account.h"
#include "account/shared_json_file.h"
#include "platform/secure_key_store.h"

namespace zelvora {

// The accounts that have signed in on this computer, the accounts signed in
// right now in some running instance, and their remembered passwords. The
// files are shared by every instance and read again on every call. A file
// that cannot be written throws; a key store that fails comes back as an
// error in the password operations' results.
class SavedAccountsService : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kAccountsFile = "zelvora_saved_accounts.json";
    static constexpr const char* kSessionsFile = "zelvora_active_sessions.json";
    static constexpr const char* kLegacyPasswordsFile = "zelvora_saved_passwords.json";
    // Key-store service of the remembered passwords, one item per user id,
    // not scoped to a process: every instance sees them.
    static constexpr const char* kPasswordService = "zelvora_saved_password";

    SavedAccountsService(QString directory, SecureKeyStore& keys = SecureKeyStore::system(),
                         QString passwordService = QString::fromLatin1(kPasswordService),
                         QObject* parent = nullptr);
    static SavedAccountsService& instance();
    // The application data folder.
    [[nodiscard]] static QString defaultDirectory();

    [[nodiscard]] QCoro::Task<QList<SavedAccount>> readSavedAccounts();
    QCoro::Task<void> saveAccount(SavedAccount account);
    // Drops the record, then forgets the password.
    [[nodiscard]] QCoro::Task<KeyStoreResult<void>> removeAccount(QString userId);

    [[nodiscard]] QCoro::Task<QMap<QString, QString>> readActiveSessions();
    QCoro::Task<void> markActiveSession(QString userId);
    QCoro::Task<void> removeActiveSession(QString userId);
    // Drops the entries of processes that are gone (read again under the lock,
    // so an entry another instance wrote meanwhile is kept).
    QCoro::Task<void> pruneActiveSessions(QMap<QString, QString> sessions);
    [[nodiscard]] QCoro::Task<QList<SavedAccount>> getSelectableAccounts();

    // False when the key store of the passwords cannot be reached: then no
    // account can be offered for a quick sign-in.
    [[nodiscard]] bool canRememberPasswords() const { return keys_.isReachable(); }
    [[nodiscard]] QCoro::Task<KeyStoreResult<void>> savePassword(QString userId, QString password);
    // nullopt when none is remembered.
    [[nodiscard]] QCoro::Task<KeyStoreResult<std::optional<QString>>> getPassword(QString userId);
    // Forgetting a password that is not there succeeds.
    [[nodiscard]] QCoro::Task<KeyStoreResult<void>> deletePassword(QString userId);

    // The id recorded by markActiveSession; this process's id unless a test sets it.
    qint64 processId() const { return pid_; }
    void setProcessId(qint64 pid) { pid_ = pid; }

    const QString& directory() const { return dir_; }

private:
    QString filePath(const char* name) const;
    QList<SavedAccount> parseAccounts(const std::optional<QJsonDocument>& doc) const;
    QMap<QString, QString> mapFromDoc(const std::optional<QJsonDocument>& doc,
                                      const QString& failureLog) const;
    QMap<QString, QString> readMap(const SharedJsonFile& file, const QString& failureLog) const;
    // Moves every remembered password still in the legacy base64 file into
    // the key store and deletes the file once it is empty.
    QCoro::Task<void> migrateLegacyPasswords();
    void dropLegacyEntries(const QStringList& userIds);

    QString dir_;
    SecureKeyStore& keys_;
    QString passwordService_;
    qint64 pid_;
};

}  // namespace zelvora
