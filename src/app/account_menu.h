#pragma once

#include <QAbstractButton>
#include <QCoroTask>
#include <QString>
#include <QWidget>

namespace zelvora::app {

// One entry of the account menu: an icon, a gap of 8 and its text.
class AccountMenuEntry : public QAbstractButton {
    Q_OBJECT
public:
    AccountMenuEntry(QString value, char32_t icon, QString text, bool danger,
                     QWidget* parent = nullptr);
    QString value() const { return value_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    QString value_;
    char32_t icon_;
    bool danger_;
    bool hovered_ = false;
};

// The menu of the rail's avatar: "切换账号" and "退出登录".
class AccountMenu : public QWidget {
    Q_OBJECT
public:
    static constexpr int kEntryHeight = 40;
    static constexpr int kElevation = 8;
    explicit AccountMenu(QWidget* parent = nullptr);
    AccountMenuEntry* entry(const QString& value) const;
    QSize sizeHint() const override;
    // The card inside the widget (the rest holds its shadow).
    QRect cardRect() const;

Q_SIGNALS:
    void chosen(const QString& value);

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    QList<AccountMenuEntry*> entries_;
};

// Opens the account menu next to `button`: 4 pixels right of its right edge,
// its top 8 above the button's top (kept inside the window). Completes with
// "switch", "logout", or "" when dismissed without a choice.
QCoro::Task<QString> showAccountMenu(QWidget* button);

}  // namespace zelvora::app
