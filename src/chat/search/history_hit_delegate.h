#pragma once

#include <QCache>
#include <QStyledItemDelegate>
#include <memory>

#include "chat/search/marked_text_layout.h"
#include "store/message_search_hit.h"

namespace zelvora::chat {

class SearchHitListView;

// The subtitle of a history hit: the sender and two spaces, then the time.
[[nodiscard]] QString historyHitSubtitle(const MessageSearchHit& hit, qint64 nowMs);

// One row of a conversation's history search: the content with the keyword
// marked (two lines at most) over the sender and the time.
class HistoryHitDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit HistoryHitDelegate(SearchHitListView* view);

    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void clearLayouts() { layouts_.clear(); }
    // The content of a row as marked for the model's query.
    [[nodiscard]] static QList<TextPiece> titlePieces(const QModelIndex& index);

private:
    struct Layout {
        double width = 0;
        std::unique_ptr<MarkedTextLayout> title;
        QString subtitle;
        double height = 0;
    };
    const Layout& layoutOf(const QModelIndex& index, double width) const;

    SearchHitListView* view_;
    mutable QCache<int, Layout> layouts_{200};
};

}  // namespace zelvora::chat
