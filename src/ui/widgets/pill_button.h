#pragma once

#include <QAbstractButton>

#include "ui/accessibility.h"

class QTimer;

namespace zelvora::ui {

// The full-width accent button of the login and register forms; shows a
// small spinner instead of its text while loading, and says so to a screen
// reader (busy). Space or Enter presses it.
class PillButton : public QAbstractButton, public AccessibleControl {
    Q_OBJECT
public:
    explicit PillButton(const QString& text, QWidget* parent = nullptr);
    void setLoading(bool loading);
    bool isLoading() const { return loading_; }
    QSize sizeHint() const override;

    QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
    void addAccessibleState(QAccessible::State& state) const override;
    QStringList accessibleActionNames() const override;
    void doAccessibleAction(const QString& name) override;
    QString accessibleText() const override { return text(); }

protected:
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    bool loading_ = false;
    int angle_ = 0;
    QTimer* spin_;
};

}  // namespace zelvora::ui
