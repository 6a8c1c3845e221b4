#pragma once

#include <QAbstractListModel>
#include <QElapsedTimer>
#include <QHash>
#include <QListView>
#include <QTimer>
#include <functional>

#include "store/message_search_hit.h"

namespace zelvora::chat {

// The hits of one search with the query they were found for. Rows read as
// the describe function words them (screen readers walk the model).
class SearchHitModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { QueryRole = Qt::UserRole + 1 };
    using Describe = std::function<QString(const MessageSearchHit&)>;

    explicit SearchHitModel(Describe describe, QObject* parent = nullptr);

    void setHits(QList<MessageSearchHit> hits, QString query);
    [[nodiscard]] const QList<MessageSearchHit>& hits() const { return hits_; }
    [[nodiscard]] const QString& query() const { return query_; }
    [[nodiscard]] const MessageSearchHit* hitAt(int row) const;
    // The hit of a row of any SearchHitModel, or nullptr.
    [[nodiscard]] static const MessageSearchHit* hitOf(const QModelIndex& index);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    Describe describe_;
    QList<MessageSearchHit> hits_;
    QString query_;
};

// The list of a search's hits: a painted delegate draws the rows; a click,
// Enter or Space opens one. With hover on, the row under the pointer eases
// towards its hover look (hoverProgress) and shows a click cursor.
class SearchHitListView : public QListView {
    Q_OBJECT
public:
    static constexpr int kHoverMs = 200;

    explicit SearchHitListView(QWidget* parent = nullptr);

    void setHoverEnabled(bool on);
    [[nodiscard]] bool hoverEnabled() const { return hoverEnabled_; }
    [[nodiscard]] int hoveredRow() const { return hovered_; }
    // 0 (plain) .. 1 (hovered) for a row.
    [[nodiscard]] double hoverProgress(int row) const { return progress_.value(row, 0.0); }

Q_SIGNALS:
    void hitActivated(int row);
    // After every paint of the rows.
    void rowsPainted();

protected:
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;
    void reset() override;

private:
    void setHovered(int row);
    void stepHover();

    bool hoverEnabled_ = false;
    int hovered_ = -1;
    QHash<int, double> progress_;
    QTimer hoverTick_;
    QElapsedTimer hoverClock_;
};

}  // namespace zelvora::chat
