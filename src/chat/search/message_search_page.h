#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "store/message_search_hit.h"

class QLabel;
class QLineEdit;
class QStackedWidget;
class QAbstractButton;

namespace zelvora {
class DatabaseService;
}

namespace zelvora::chat {

class SearchHitListView;
class SearchHitModel;
class SearchResultTile;

// The search over every stored message, opened from the chat list. It
// finds only what this client has stored; the idle view says how much that
// is. A result opens its conversation at the message.
class MessageSearchPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDebounceMs = 350;
    // The results column on wide layouts, in unscaled pixels.
    static constexpr int kWideColumn = 600;

    explicit MessageSearchPage(DatabaseService& db, QWidget* parent = nullptr);
    ~MessageSearchPage() override;

    [[nodiscard]] QLineEdit* field() const { return field_; }
    [[nodiscard]] QAbstractButton* clearButton() const { return clear_; }
    [[nodiscard]] QAbstractButton* backButton() const { return back_; }
    [[nodiscard]] SearchHitListView* list() const { return list_; }
    [[nodiscard]] SearchHitModel* model() const { return model_; }
    [[nodiscard]] SearchResultTile* tile() const { return tile_; }
    [[nodiscard]] QWidget* resultsColumn() const { return column_; }
    [[nodiscard]] const QString& query() const { return query_; }
    [[nodiscard]] bool searching() const { return searching_; }
    // A search waits for the pause in typing to end.
    [[nodiscard]] bool searchPending() const { return pending_.isActive(); }
    [[nodiscard]] const QList<MessageSearchHit>& results() const;
    [[nodiscard]] qint64 indexedCount() const { return indexedCount_; }
    // "idle", "searching", "results" or "empty": what the body shows.
    [[nodiscard]] QString bodyState() const;
    // The texts the body shows now, top to bottom.
    [[nodiscard]] QStringList bodyTexts() const;

    void onSearchQueryChanged(const QString& text);
    void clearSearchQuery();
    QCoro::Task<void> runGlobalMessageSearch(QString q);
    QCoro::Task<void> loadIndexedMessageCount();
    void openGlobalSearchHit(const MessageSearchHit& hit);

Q_SIGNALS:
    // The pause ended and a search for `q` went to the store.
    void searchStarted(const QString& q);
    // The answer for `q` came back; `applied` when it was shown.
    void searchAnswered(const QString& q, bool applied);
    void indexedCountLoaded(qint64 count);

protected:
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void refresh();
    void applyLayoutClass();

    QPointer<DatabaseService> db_;
    QLineEdit* field_ = nullptr;
    QAbstractButton* clear_ = nullptr;
    QAbstractButton* back_ = nullptr;
    QStackedWidget* body_ = nullptr;
    QWidget* idle_ = nullptr;
    QLabel* idleText_ = nullptr;
    QWidget* spinner_ = nullptr;
    QWidget* results_ = nullptr;
    QWidget* column_ = nullptr;
    QLabel* header_ = nullptr;
    QWidget* empty_ = nullptr;
    SearchHitListView* list_ = nullptr;
    SearchHitModel* model_ = nullptr;
    SearchResultTile* tile_ = nullptr;
    QTimer pending_;
    QString query_;
    bool searching_ = false;
    qint64 indexedCount_ = 0;
    bool started_ = false;
};

}  // namespace zelvora::chat
