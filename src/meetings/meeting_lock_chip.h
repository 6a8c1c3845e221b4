#pragma once

#include <QAbstractButton>
#include <QCoroTask>
#include <QPointer>
#include <QTimer>

#include "meetings/meeting_lock_controller.h"
#include "ui/accessibility.h"

namespace zelvora::meetings {

// The host's lock control in the meeting header: a spinner while a request
// runs (taps are ignored then), else an open grey lock, or a closed orange one
// followed by "已锁定". A tap asks for confirmation, then toggles the lock and
// says how it went. A screen reader hears "锁定会议" or "解锁会议", whether
// the meeting is locked (checked) and whether a request runs (busy).
class MeetingLockChip : public QAbstractButton, public ui::AccessibleControl {
    Q_OBJECT
public:
    MeetingLockChip(const QString& meetingId, MeetingLockController& controller,
                    QWidget* parent = nullptr);

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] bool showsSpinner() const;
    [[nodiscard]] bool confirming() const { return confirming_; }

    QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
    void addAccessibleState(QAccessible::State& state) const override;
    QStringList accessibleActionNames() const override;
    void doAccessibleAction(const QString& name) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void refresh();
    QCoro::Task<void> confirmAndToggle();

    QString meetingId_;
    QPointer<MeetingLockController> controller_;
    QTimer spin_;
    int angle_ = 0;
    bool confirming_ = false;
};

}  // namespace zelvora::meetings
