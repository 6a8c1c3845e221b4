#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QPointer>
#include <QWidget>

#include "ui/accessibility.h"

class QAbstractButton;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace zelvora {
class ApiClient;
class Preferences;
class UploadService;
namespace sync {
class SyncService;
}
}  // namespace zelvora

namespace zelvora::settings {

class BusySpinner;
class RoundAvatar;

// "男" / "女" as a pill of two options; Left and Right move the choice.
class GenderSwitch : public QWidget, public ui::AccessibleControl {
    Q_OBJECT
public:
    explicit GenderSwitch(QWidget* parent = nullptr);
    // Read as a two-stop slider whose value is the chosen option.
    QAccessible::Role accessibleRole() const override { return QAccessible::Slider; }
    QString accessibleText() const override;
    int value() const { return value_; }
    void setValue(int value);
    QAbstractButton* option(int value) const;
    QSize sizeHint() const override;

Q_SIGNALS:
    void valueChanged(int value);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    int value_ = 0;
    double knob_ = 0;  // 0 under "男", 1 under "女"
    QAbstractButton* options_[2];
};

// "个人信息": the user's avatar, nickname, gender and bio. Pushed as a
// route; saving or the back chevron pops that route.
class EditProfilePage : public QWidget {
    Q_OBJECT
public:
    struct Services {
        ApiClient& api;
        UploadService& uploads;
        Preferences& prefs;
        static Services processWide();
    };
    // `flag` changes nothing (the me tab passes false).
    EditProfilePage(const QJsonObject& user, bool flag, sync::SyncService& sync,
                    QWidget* parent = nullptr);
    EditProfilePage(const QJsonObject& user, bool flag, sync::SyncService& sync, Services services,
                    QWidget* parent = nullptr);
    ~EditProfilePage() override;

    QLineEdit* nicknameField() const { return nickname_; }
    QPlainTextEdit* bioField() const { return bio_; }
    GenderSwitch* genderSwitch() const { return gender_; }
    QAbstractButton* saveButton() const { return save_; }
    QAbstractButton* backButton() const { return back_; }
    RoundAvatar* avatar() const { return avatar_; }
    QWidget* regionRow() const { return region_; }
    QLabel* avatarHint() const { return hint_; }
    QWidget* form() const { return form_; }
    bool isBusy() const { return busy_; }
    QJsonObject shownProfile() const { return shown_; }
    int gender() const;

    // The avatar change: pick, copy, upload (three tries), update.
    QCoro::Task<void> uploadAvatar();
    // The save of "保存".
    QCoro::Task<void> save();

    static constexpr int kNicknameMaxLength = 30;
    static constexpr int kBioMaxLength = 200;

protected:
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void onUserInfo(const QJsonObject& frame);
    void setBusy(bool busy);
    void requestUserInfo();
    void leave();

    QJsonObject user_;
    QJsonObject shown_;
    QPointer<sync::SyncService> sync_;
    Services services_;
    bool busy_ = false;
    bool avatarBusy_ = false;
    QAbstractButton* back_;
    QAbstractButton* save_;
    BusySpinner* spinner_;
    RoundAvatar* avatar_;
    QLabel* hint_;
    QLineEdit* nickname_;
    GenderSwitch* gender_;
    QWidget* region_;
    QPlainTextEdit* bio_;
    QWidget* form_;
};

}  // namespace zelvora::settings
