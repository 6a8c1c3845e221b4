#pragma once

#include <QCoroTask>
#include <QList>
#include <QVariantMap>
#include <QWidget>
#include <functional>

class QListView;
class QStackedWidget;
class QStringListModel;

namespace zelvora::render {

class PanelTabButton;
class StickerGridModel;
class StickerService;

// The picker under a text input: a grid of 100 emoji and a grid of the
// user's favourite stickers (rows of the stickers table: "id",
// "original_url", "local_path", "is_favorite", "sort_order", "created_at").
// It reports a chosen emoji or sticker and never edits its host's text. The
// sticker grid's first cell adds a sticker from a picked picture; a long
// press, a right click or Delete on a sticker offers to remove it. Every
// refresh shows the stored favourites at once and again after a sync with
// the server.
class EmojiStickerPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kEmojiColumns = 8;
    static constexpr int kStickerColumns = 5;
    // The tab bar shows only above this height.
    static constexpr int kTabBarMinHeight = 50;
    static constexpr int kEmojiFontSize = 28;

    using EmojiCallback = std::function<void(const QString& emoji)>;
    using StickerCallback = std::function<void(const QVariantMap& sticker)>;
    // The stored favourites, in the table's order.
    using FavouritesLoader = std::function<QCoro::Task<QList<QVariantMap>>()>;

    // Without a loader the service's stored favourites are read; without a
    // service the process-wide one is used.
    EmojiStickerPanel(EmojiCallback onEmojiSelected, StickerCallback onStickerSelected,
                      FavouritesLoader loadFavourites, QWidget* parent = nullptr,
                      StickerService* stickers = nullptr);
    ~EmojiStickerPanel() override;

    [[nodiscard]] int currentTab() const { return tab_; }
    void setCurrentTab(int tab);
    [[nodiscard]] bool loading() const { return loading_; }
    [[nodiscard]] const QList<QVariantMap>& stickerRows() const { return stickerRows_; }
    [[nodiscard]] bool tabBarShown() const;
    // Reads the favourites again and syncs them with the server (the panel
    // does so once when made).
    void refreshStickerPanel();
    // The add cell's action: pick a picture, prepare it, upload and add it.
    QCoro::Task<void> addStickerFromGallery();
    // Asks, then removes the sticker of `row`.
    QCoro::Task<void> confirmRemoveSticker(QVariantMap row);
    // Syncs started by refreshes (and not yet finished).
    [[nodiscard]] int syncsRunning() const { return syncsRunning_; }

    [[nodiscard]] QListView* emojiGrid() const { return emojiView_; }
    [[nodiscard]] QListView* stickerGrid() const { return stickerView_; }

protected:
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void layoutContent();
    void pickEmoji(int row);
    void pickSticker(int row);
    void stickerMenu(int row);
    QCoro::Task<void> loadFavourites();
    QCoro::Task<void> syncThenReload();
    StickerService& stickers() const;

    EmojiCallback onEmoji_;
    StickerCallback onSticker_;
    FavouritesLoader loader_;
    StickerService* stickers_ = nullptr;
    int syncsRunning_ = 0;
    int tab_ = 0;
    bool loading_ = true;
    QList<QVariantMap> stickerRows_;
    QStackedWidget* pages_;
    QListView* emojiView_;
    QStringListModel* emojiModel_;
    QListView* stickerView_;
    StickerGridModel* stickerModel_;
    QWidget* spinner_;
    QWidget* tabBar_;
    PanelTabButton* emojiTab_;
    PanelTabButton* stickerTab_;
    quint64 loadGeneration_ = 0;
};

}  // namespace zelvora::render
