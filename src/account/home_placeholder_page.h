#pragma once

#include <QCoroTask>
#include <QWidget>
#include <functional>

#include "account/session_services.h"

class QLabel;
class QPushButton;

namespace zelvora {

class Navigator;

// The signed-in page until the home shell takes its place: the user's name,
// the connection state, a new instance and the account switch.
class HomePlaceholderPage : public QWidget {
    Q_OBJECT
public:
    explicit HomePlaceholderPage(SessionServices& services, QWidget* parent = nullptr);

    QLabel* nameLabel() const { return name_; }
    QLabel* statusLabel() const { return status_; }
    QPushButton* switchAccountButton() const { return switch_; }
    QPushButton* newInstanceButton() const { return newInstance_; }

private:
    void showStatus();
    QCoro::Task<void> switchAccount();
    // Replaces this page by a fresh login page, fading it in; `then` runs
    // once it is shown.
    void leaveForLogin(std::function<void(Navigator*)> then);

    SessionServices& s_;
    QLabel* name_;
    QLabel* status_;
    QPushButton* newInstance_;
    QPushButton* switch_;
    // The session is ending and this page is on its way out.
    bool leaving_ = false;
};

}  // namespace zelvora
