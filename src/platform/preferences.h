#pragma once

#include <QSettings>
#include <QString>
#include <QVariant>
#include <memory>
#include <optional>

namespace zelvora {

// Key-value preferences of this process. Every key is stored under a
// per-process prefix ("zelvora_" + pid + "_") so that instances running side
// by side never see each other's values; a new process starts empty.
class Preferences {
public:
    // Opens (or creates) the INI file at `filePath`, scoping keys by `prefix`.
    Preferences(const QString& filePath, const QString& prefix);

    // Sets the prefix of the process-wide store. Refused (returns false and
    // logs a state error) once the store has been opened.
    static bool setKeyPrefix(const QString& prefix);
    static QString keyPrefix();
    static QString defaultKeyPrefix();  // "zelvora_" + process id + "_"
    static bool isOpen();
    // The process-wide store, opened on first use.
    static Preferences& instance();
    // File of the process-wide store (in the app config folder).
    static QString defaultFilePath();

    QString prefix() const { return prefix_; }
    // The INI file behind this store.
    QString filePath() const;
    QVariant value(const QString& key, const QVariant& fallback = {}) const;
    bool contains(const QString& key) const;
    void setValue(const QString& key, const QVariant& value);
    void remove(const QString& key);
    std::optional<QString> getString(const QString& key) const;
    std::optional<double> getDouble(const QString& key) const;
    std::optional<qint64> getInt(const QString& key) const;
    std::optional<bool> getBool(const QString& key) const;
    void sync();

private:
    QString fullKey(const QString& key) const { return prefix_ + key; }
    std::unique_ptr<QSettings> settings_;
    QString prefix_;
};

}  // namespace zelvora
