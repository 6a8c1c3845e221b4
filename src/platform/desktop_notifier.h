#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

namespace zelvora {

// One desktop notification: the caller's own id (0..99999), what it shows,
// and the payload handed back when the user clicks it.
struct DesktopNotification {
    int id = 0;
    QString title;
    QString body;
    QString payload;
};

// The desktop's notification facility. Body text is plain text: an
// implementation whose daemon reads markup escapes it.
class DesktopNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Asks the facility what it can do. False (logged once) when there is
    // none; show() then shows nothing.
    virtual QCoro::Task<bool> initialize() = 0;
    // Shows one notification; false when nothing was shown.
    virtual QCoro::Task<bool> show(DesktopNotification notification) = 0;

Q_SIGNALS:
    // The user clicked a shown notification (its body or its default action).
    void clicked(const QString& payload);
};

}  // namespace zelvora
