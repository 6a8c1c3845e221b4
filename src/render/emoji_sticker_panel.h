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

// The picker under a text input: a grid of 100 emoji and a grid of the
// user's favourite stickers (rows of the stickers table: "id",
// "original_url", "local_path", "is_favorite", "sort_order", "created_at").
// It reports a chosen emoji or sticker and never edits its host's text.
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

    EmojiStickerPanel(EmojiCallback onEmojiSelected, StickerCallback onStickerSelected,
                      FavouritesLoader loadFavourites, QWidget* parent = nullptr);
    ~EmojiStickerPanel() override;

    [[nodiscard]] int currentTab() const { return tab_; }
    void setCurrentTab(int tab);
    [[nodiscard]] bool loading() const { return loading_; }
    [[nodiscard]] const QList<QVariantMap>& stickers() const { return stickers_; }
    [[nodiscard]] bool tabBarShown() const;
    // Reads the favourites again (the panel does so once when made).
    void refreshStickerPanel();

    [[nodiscard]] QListView* emojiGrid() const { return emojiView_; }
    [[nodiscard]] QListView* stickerGrid() const { return stickerView_; }

protected:
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void layoutContent();
    void pickEmoji(int row);
    void pickSticker(int row);
    QCoro::Task<void> loadFavourites();

    EmojiCallback onEmoji_;
    StickerCallback onSticker_;
    FavouritesLoader loader_;
    int tab_ = 0;
    bool loading_ = true;
    QList<QVariantMap> stickers_;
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
