#pragma once

#include <QCoroTask>
#include <QJsonArray>
#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace zelvora::sync {
class SyncService;
}

namespace zelvora::contacts {

class ListStates;

// "添加朋友": searches the server's users by user ID or nickname and opens a
// match's profile; shows the user's own ID and opens their QR code page.
class AddFriendPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxKeywordLength = 30;
    static constexpr int kMinKeywordLength = 2;

    // `sync` null: the signed-in session (currentSession()).
    explicit AddFriendPage(sync::SyncService* sync = nullptr, QWidget* parent = nullptr);
    ~AddFriendPage() override;

    // One search with the field's text (trimmed). Only the answer of the
    // latest search is shown; an older one that arrives later is dropped.
    QCoro::Task<void> submitSearch();

    [[nodiscard]] QLineEdit* searchField() const { return field_; }
    [[nodiscard]] QPushButton* searchButton() const { return button_; }
    [[nodiscard]] bool loading() const { return loading_; }
    [[nodiscard]] bool searched() const { return searched_; }
    [[nodiscard]] const QJsonArray& results() const { return results_; }
    [[nodiscard]] QString ownIdText() const;
    // "loading", "hint", "results" or "empty".
    [[nodiscard]] QString resultState() const;
    // The result rows, in order.
    [[nodiscard]] QList<QWidget*> resultRows() const;

    [[nodiscard]] static QString resultName(const QJsonObject& user);
    [[nodiscard]] static QString resultAvatar(const QJsonObject& user);

Q_SIGNALS:
    void resultsShown();

private:
    void showResults();
    void refreshOwnId();
    void openQrCode();

    QPointer<sync::SyncService> sync_;
    QLineEdit* field_ = nullptr;
    QPushButton* button_ = nullptr;
    QLabel* ownId_ = nullptr;
    ListStates* states_ = nullptr;
    QWidget* hint_ = nullptr;
    bool loading_ = false;
    bool searched_ = false;
    QJsonArray results_;
    quint64 latestSearch_ = 0;
};

}  // namespace zelvora::contacts
