/*
 * Wraps a QSettings INI file and puts the store's prefix before each key on the way in and out.
 * The first instance() call builds the process-wide store from the prefix and default path of that
 * moment, so setKeyPrefix() has to come earlier. The typed getters build on contains() and value()
 * and answer an empty optional for a missing key.
 */
#include "platform/preferences.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>

#include "platform/log.h"
#include "platform/private_files.h"

namespace zelvora {
namespace {
// Guards g_prefix and g_opened, which the static functions share; reads and writes of a store do
// not take it.
QMutex g_mutex;
QString g_prefix;
bool g_opened = false;
}  // namespace

namespace {
// Before QSettings opens it: its atomic rewrites keep the mode of the file
// they replace.
const QString& privateFile(const QString& path) {
    if (!QFileInfo::exists(path)) {
        if (!makePrivateFile(path))
            logLine(QStringLiteral("[Prefs]"), QStringLiteral("cannot create ") + path);
    } else {
        restrictFile(path);
    }
    // The path comes back even after a failed creation, so the store is still built and the
    // failure shows only in the log.
    return path;
}
}  // namespace

Preferences::Preferences(const QString& filePath, const QString& prefix)
    : settings_(std::make_unique<QSettings>(privateFile(filePath), QSettings::IniFormat)),
      prefix_(prefix) {}

QString Preferences::filePath() const {
    return settings_->fileName();
}

QString Preferences::defaultKeyPrefix() {
    return QStringLiteral("zelvora_%1_").arg(QCoreApplication::applicationPid());
}

bool Preferences::setKeyPrefix(const QString& prefix) {
    QMutexLocker lock(&g_mutex);
    if (g_opened) {
        logLine(QStringLiteral("[Prefs]"),
                QStringLiteral("state error: key prefix cannot change after the store is open"));
        return false;
    }
    g_prefix = prefix;
    return true;
}

QString Preferences::keyPrefix() {
    QMutexLocker lock(&g_mutex);
    // An empty prefix counts as unset, so setting "" brings back the process id form, such as
    // "zelvora_4242_".
    return g_prefix.isEmpty() ? defaultKeyPrefix() : g_prefix;
}

bool Preferences::isOpen() {
    QMutexLocker lock(&g_mutex);
    return g_opened;
}

QString Preferences::defaultFilePath() {
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    if (!makePrivateDir(dir))
        logLine(QStringLiteral("[Prefs]"), QStringLiteral("cannot create folder ") + dir);
    return dir + QStringLiteral("/preferences.ini");
}

Preferences& Preferences::instance() {
    static Preferences* store = [] {
        // Called before the lock below is taken: keyPrefix() locks g_mutex itself, and QMutex is
        // not recursive, so the other order would deadlock.
        const QString prefix = keyPrefix();
        auto* p = new Preferences(defaultFilePath(), prefix);
        QMutexLocker lock(&g_mutex);
        g_opened = true;
        return p;
    }();
    return *store;
}

QVariant Preferences::value(const QString& key, const QVariant& fallback) const {
    return settings_->value(fullKey(key), fallback);
}

bool Preferences::contains(const QString& key) const {
    return settings_->contains(fullKey(key));
}

void Preferences::setValue(const QString& key, const QVariant& value) {
    settings_->setValue(fullKey(key), value);
}

void Preferences::remove(const QString& key) {
    settings_->remove(fullKey(key));
}

std::optional<QString> Preferences::getString(const QString& key) const {
    if (!contains(key)) return std::nullopt;
    return value(key).toString();
}

std::optional<double> Preferences::getDouble(const QString& key) const {
    if (!contains(key)) return std::nullopt;
    bool ok = false;
    const double d = value(key).toDouble(&ok);
    return ok ? std::optional<double>(d) : std::nullopt;
}

std::optional<qint64> Preferences::getInt(const QString& key) const {
    if (!contains(key)) return std::nullopt;
    bool ok = false;
    // Text that is no whole number reads like a missing key: "42" gives 42, "abc" an empty
    // optional.
    const qint64 v = value(key).toLongLong(&ok);
    return ok ? std::optional<qint64>(v) : std::nullopt;
}

std::optional<bool> Preferences::getBool(const QString& key) const {
    if (!contains(key)) return std::nullopt;
    // Conversion has no failure case here: the texts "0", "false" and "" read as false and any
    // other text as true, so even "no" is true.
    return value(key).toBool();
}

void Preferences::sync() {
    settings_->sync();
}

}  // namespace zelvora
