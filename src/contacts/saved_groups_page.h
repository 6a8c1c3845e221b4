#pragma once

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QWidget>

namespace zelvora::sync {
class SyncService;
}

namespace zelvora::contacts {

class ListStates;

// "群聊": the groups the user saved to the contacts, by group name. Read
// once when the page opens.
class SavedGroupsPage : public QWidget {
    Q_OBJECT
public:
    explicit SavedGroupsPage(sync::SyncService* sync = nullptr, QWidget* parent = nullptr);
    ~SavedGroupsPage() override;

    QCoro::Task<void> loadSavedGroups();
    // The chat route map of a row: "id", "name", "avatar", "type" 1, then
    // every stored column over them.
    [[nodiscard]] static QJsonObject chatMapOf(const QJsonObject& row);
    void openGroup(const QJsonObject& row);

    // The stored rows (snake_case columns).
    [[nodiscard]] const QJsonArray& groups() const { return groups_; }
    [[nodiscard]] bool loading() const { return loading_; }
    [[nodiscard]] ListStates* states() const { return states_; }

Q_SIGNALS:
    void groupsShown();

private:
    void showGroups();

    QPointer<sync::SyncService> sync_;
    ListStates* states_ = nullptr;
    QJsonArray groups_;
    bool loading_ = true;
};

}  // namespace zelvora::contacts
