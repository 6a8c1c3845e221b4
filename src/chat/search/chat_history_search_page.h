#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QSharedPointer>
#include <QTimer>
#include <QWidget>

#include "store/message_search_hit.h"

class QAbstractButton;
class QLineEdit;
class QStackedWidget;

namespace zelvora {
class DatabaseService;
namespace messaging {
class ChatConversation;
}
}  // namespace zelvora

namespace zelvora::chat {

class HistoryHitDelegate;
class SearchHitListView;
class SearchHitModel;
struct CentredMessage;

// "搜索聊天记录" inside one conversation: the stored messages that contain a
// keyword, newest first, searched once typing pauses; a hit opens the chat
// at that message. Nothing goes to the server.
class ChatHistorySearchPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDebounceMs = 400;

    ChatHistorySearchPage(DatabaseService& db, QString conversationId,
                          QSharedPointer<messaging::ChatConversation> conversation,
                          bool inDetailPane, QWidget* parent = nullptr);
    ~ChatHistorySearchPage() override;

    [[nodiscard]] QLineEdit* field() const { return field_; }
    [[nodiscard]] QAbstractButton* clearButton() const { return clear_; }
    // The field's own clear mark.
    [[nodiscard]] QAbstractButton* fieldClearButton() const { return fieldClear_; }
    [[nodiscard]] SearchHitListView* list() const { return list_; }
    [[nodiscard]] SearchHitModel* model() const { return model_; }
    [[nodiscard]] const QList<MessageSearchHit>& results() const;
    [[nodiscard]] bool loading() const { return loading_; }
    [[nodiscard]] bool searched() const { return searched_; }
    // A search waits for the pause in typing to end.
    [[nodiscard]] bool searchPending() const { return pending_.isActive(); }
    [[nodiscard]] bool inDetailPane() const { return inDetailPane_; }
    // "loading", "idle", "results" or "empty": what the body shows.
    [[nodiscard]] QString bodyState() const;

    // The field's change handler: restarts the pause before a search.
    void onSearchChanged(const QString& text);
    // The bar's clear button: no pending search, an empty field and list.
    void clearHistorySearch();
    // Opens the chat at the hit's message.
    void openSearchHit(const MessageSearchHit& hit);

Q_SIGNALS:
    // A search for `text` went to the store.
    void searchStarted(const QString& text);
    // Its hits are shown.
    void searchFinished();

protected:
    void showEvent(QShowEvent* e) override;

private:
    QCoro::Task<void> search(QString text);
    void refresh();

    QPointer<DatabaseService> db_;
    QString conversationId_;
    QSharedPointer<messaging::ChatConversation> conversation_;
    bool inDetailPane_ = false;

    QLineEdit* field_ = nullptr;
    QAbstractButton* clear_ = nullptr;
    QAbstractButton* fieldClear_ = nullptr;
    QStackedWidget* body_ = nullptr;
    QWidget* spinner_ = nullptr;
    QWidget* idle_ = nullptr;
    QWidget* empty_ = nullptr;
    SearchHitListView* list_ = nullptr;
    SearchHitModel* model_ = nullptr;
    HistoryHitDelegate* delegate_ = nullptr;
    QTimer pending_;
    QString pendingText_;
    bool loading_ = false;
    bool searched_ = false;
    bool focusedOnce_ = false;
};

}  // namespace zelvora::chat
