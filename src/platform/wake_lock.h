#pragma once

#include <QObject>
#include <QString>

namespace zelvora {

// Keeps the display awake while a call rings or runs, through the
// freedesktop ScreenSaver service on the session bus. Without that service
// it says so once in the log and does nothing.
class WakeLock : public QObject {
    Q_OBJECT
public:
    static WakeLock& instance();
    explicit WakeLock(QObject* parent = nullptr);
    ~WakeLock() override;

    // The bus service asked (tests point it at a service of their own).
    void setService(const QString& service, const QString& path);
    void enable();
    void disable();
    [[nodiscard]] bool isEnabled() const { return wanted_; }
    // An inhibition is held on the bus now.
    [[nodiscard]] bool isHeld() const { return held_; }

Q_SIGNALS:
    // The bus answered an Inhibit or UnInhibit (tests wait for it).
    void settled();

private:
    void apply();

    QString service_;
    QString path_;
    bool wanted_ = false;
    bool busy_ = false;
    bool missingLogged_ = false;
    bool held_ = false;
    quint32 cookie_ = 0;
};

}  // namespace zelvora
