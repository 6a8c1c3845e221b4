#pragma once

#include <QAbstractButton>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>

class QLabel;

namespace zelvora::groups {

class EntranceSlot;
class GroupAvatarFace;

// The avatar of the header as a control: owners and admins press it (it
// shrinks to 0.92 and back over 120 ms) and a release over it asks for a new
// avatar; for others it is a picture that takes no input.
class GroupAvatarButton : public QAbstractButton {
    Q_OBJECT
public:
    GroupAvatarButton(int size, QWidget* parent);
    void setEditable(bool on);
    [[nodiscard]] bool editable() const { return editable_; }
    [[nodiscard]] GroupAvatarFace* face() const { return face_; }
    [[nodiscard]] double pressScale() const { return pressScale_; }
    void setEntrance(double scale, double opacity);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void animatePress(double to);
    void applyScale();

    GroupAvatarFace* face_;
    bool editable_ = false;
    double pressScale_ = 1.0;
    double entranceScale_ = 1.0;
    QVariantAnimation press_;
};

// The top block of the group settings page: avatar, name with my role and the
// member count. Its entrance runs once, when it is first shown.
class GroupProfileHeader : public QWidget {
    Q_OBJECT
public:
    explicit GroupProfileHeader(QWidget* parent = nullptr);

    void setValues(const QString& name, const QString& avatarUrl, int memberCount, bool isAdmin,
                   bool isOwner);

    [[nodiscard]] GroupAvatarButton* avatarButton() const { return avatar_; }
    [[nodiscard]] QAbstractButton* nameRow() const { return nameRow_; }
    [[nodiscard]] QLabel* nameLabel() const { return name_; }
    [[nodiscard]] QLabel* roleBadge() const { return badge_; }
    [[nodiscard]] QLabel* editIcon() const { return editIcon_; }
    [[nodiscard]] QWidget* editBadge() const { return editBadge_; }
    [[nodiscard]] QLabel* countLabel() const { return count_; }
    [[nodiscard]] const QVariantAnimation& entrance() const { return entrance_; }
    [[nodiscard]] int entranceRuns() const { return entranceRuns_; }

Q_SIGNALS:
    void renameRequested();
    void avatarRequested();

protected:
    void showEvent(QShowEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void applyEntrance(double t);

    GroupAvatarButton* avatar_;
    QWidget* editBadge_;
    QAbstractButton* nameRow_;
    QLabel* name_;
    QLabel* editIcon_;
    QLabel* badge_;
    QLabel* count_;
    EntranceSlot* nameSlot_;
    EntranceSlot* countSlot_;
    bool isAdmin_ = false;
    QVariantAnimation entrance_;
    int entranceRuns_ = 0;
};

}  // namespace zelvora::groups
