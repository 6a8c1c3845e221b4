#pragma once

#include <QCoroTask>
#include <QHash>
#include <QPointer>
#include <QSharedPointer>
#include <QTimer>
#include <QWidget>
#include <optional>

#include "chat/gallery/media_gallery_item.h"

class QAbstractButton;
class QLabel;
class QStackedWidget;

namespace zelvora {
namespace sync {
class SyncService;
}
namespace messaging {
class ChatConversation;
}
}  // namespace zelvora

namespace zelvora::chat {

class MediaGalleryGrid;

// "图片与视频": the pictures and videos of one conversation that the store
// keeps, newest first, grouped by month. Pages of rows are read as the grid
// nears its end; a tile opens the viewer, whose "定位到聊天" opens the chat
// at that message. Reads the store only.
class MediaGalleryPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPageSize = 60;
    // A scroll that ends this close to the bottom reads the next page.
    static constexpr int kLoadMoreDistance = 200;

    MediaGalleryPage(sync::SyncService& sync, QString conversationId, QString title,
                     QSharedPointer<messaging::ChatConversation> conversation,
                     QWidget* parent = nullptr);

    [[nodiscard]] const QList<MediaGalleryItem>& items() const { return items_; }
    [[nodiscard]] bool loading() const { return loading_; }
    [[nodiscard]] bool hasMore() const { return hasMore_; }
    [[nodiscard]] std::optional<qint64> beforeSeqId() const { return beforeSeqId_; }
    // Store reads started so far.
    [[nodiscard]] int storeReads() const { return storeReads_; }
    [[nodiscard]] const QList<MonthGroup>& groups() const { return groups_; }
    [[nodiscard]] MediaGalleryGrid* grid() const { return grid_; }
    [[nodiscard]] QLabel* emptyLabel() const { return empty_; }
    [[nodiscard]] QAbstractButton* backButton() const { return back_; }
    // What the body shows: "grid" or "empty".
    [[nodiscard]] QString bodyState() const;

    // Reads the next page below the oldest row read so far (and, when a
    // page gave no usable item while older rows may exist, the one after).
    QCoro::Task<void> loadConversationMedia();
    // Reads again the pages read so far, after messages of the conversation
    // changed in the store: a recalled or deleted picture leaves the grid.
    QCoro::Task<void> refreshLoadedPages();
    // A scroll movement of the grid ended.
    void onGalleryScrollEnd();
    // The viewer over every item, at the first one with the tapped one's address.
    void openMediaViewer(int index);
    // The chat at the stored message, in place of everything above the
    // navigator's first page. Nothing for an empty or unknown id.
    QCoro::Task<void> openMessageInChat(QString messageId);
    void goBack();

Q_SIGNALS:
    // A store read was applied (or failed) while the page was open.
    void pageLoaded();

private:
    void render();
    void appendItem(MediaGalleryItem item);

    QPointer<sync::SyncService> sync_;
    QString conversationId_;
    QSharedPointer<messaging::ChatConversation> conversation_;
    // The year month labels leave out.
    int year_;
    QList<MediaGalleryItem> items_;
    QList<MonthGroup> groups_;
    QHash<QString, int> groupOf_;
    bool loading_ = true;
    bool hasMore_ = true;
    std::optional<qint64> beforeSeqId_;
    int storeReads_ = 0;
    int pagesRead_ = 0;
    bool refreshing_ = false;
    bool refreshAgain_ = false;
    QTimer* refreshTimer_ = nullptr;
    QAbstractButton* back_ = nullptr;
    QStackedWidget* body_ = nullptr;
    MediaGalleryGrid* grid_ = nullptr;
    QLabel* empty_ = nullptr;
};

}  // namespace zelvora::chat
