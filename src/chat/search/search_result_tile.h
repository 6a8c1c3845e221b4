#pragma once

#include <QCache>
#include <QHash>
#include <QPixmap>
#include <QSet>
#include <QStyledItemDelegate>
#include <memory>

#include "chat/search/marked_text_layout.h"
#include "store/message_search_hit.h"

namespace zelvora::chat {

class SearchHitListView;

// The name a result shows: the conversation's, or "未知用户".
[[nodiscard]] QString searchHitName(const MessageSearchHit& hit);
// The letter of the avatar square: the name's first character upper-cased,
// "?" without a name.
[[nodiscard]] QString searchHitAvatarLetter(const MessageSearchHit& hit);
// The sender line: only in groups, only with a sender name.
[[nodiscard]] QString searchHitSenderLine(const MessageSearchHit& hit);
// The preview line before marking (the content, or its type's text).
[[nodiscard]] QString searchHitPreview(const MessageSearchHit& hit);

// One result of the search over all messages, painted as a card: the avatar
// (the conversation's picture, else its letter avatar), the name, the
// sender in groups, the marked preview and the time. On wide layouts the
// card under the pointer takes the hover background and the deeper shadow.
class SearchResultTile : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit SearchResultTile(SearchHitListView* view);

    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The preview of a row as marked for the model's query.
    [[nodiscard]] static QList<TextPiece> previewPieces(const QModelIndex& index);
    // How the avatar of a row shows: a loaded picture, or the letter avatar.
    [[nodiscard]] bool showsPicture(int row) const;
    // Forgets the laid-out texts (a new result set).
    void clearLayouts() { layouts_.clear(); }

private:
    struct Layout {
        double width = 0;
        QString name, sender, time;
        double timeWidth = 0;
        std::unique_ptr<MarkedTextLayout> preview;
        double height = 0;
    };
    const Layout& layoutOf(const QModelIndex& index, double width) const;

    SearchHitListView* view_;
    mutable QCache<int, Layout> layouts_{200};
};

}  // namespace zelvora::chat
