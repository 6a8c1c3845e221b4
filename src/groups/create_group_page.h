#pragma once

#include <QJsonObject>
#include <QPointer>
#include <QVariantList>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace zelvora::sync {
class SyncService;
}

namespace zelvora::groups {

class PickListModel;
class PickListView;

// "创建群聊": names a new group, picks its join mode and its first members
// from `friends`, sends "create_group" and, on "create_group_success", closes
// itself and opens the new group's chat.
class CreateGroupPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kNameMaxChars = 20;
    // The create button waits this long for the server before it works again.
    static constexpr int kCreateBusyMs = 10'000;

    CreateGroupPage(sync::SyncService& sync, const QVariantList& friends,
                    QWidget* parent = nullptr);

    void create();
    void onCreateGroupSuccess(const QJsonObject& frame);

    [[nodiscard]] QLineEdit* nameField() const { return name_; }
    [[nodiscard]] QLineEdit* searchField() const { return search_; }
    [[nodiscard]] QComboBox* joinModeBox() const { return joinMode_; }
    [[nodiscard]] QPushButton* createButton() const { return create_; }
    [[nodiscard]] QLabel* caption() const { return caption_; }
    [[nodiscard]] PickListView* list() const { return list_; }
    [[nodiscard]] PickListModel* model() const { return model_; }
    [[nodiscard]] bool isBusy() const { return busy_; }

private:
    void refreshButton();
    void refreshCaption();
    void setBusy(bool busy);

    QPointer<sync::SyncService> sync_;
    QLineEdit* name_ = nullptr;
    QLineEdit* search_ = nullptr;
    QComboBox* joinMode_ = nullptr;
    QPushButton* create_ = nullptr;
    QLabel* caption_ = nullptr;
    PickListModel* model_ = nullptr;
    PickListView* list_ = nullptr;
    QTimer* busyTimer_ = nullptr;
    bool busy_ = false;
};

}  // namespace zelvora::groups
