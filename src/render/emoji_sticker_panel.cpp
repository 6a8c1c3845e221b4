/*
 * Implements a two-page panel: a grid of emojis and a grid of favourite stickers, switched by tabs
 * at the bottom. Choices in a grid reach the panel by row and go out through the callbacks given
 * to the constructor. In the sticker grid row 0 is the add cell, so row n stands for
 * stickerRows_[n - 1] throughout. Favourites are read by loadFavourites, which fills stickerRows_
 * and the model together; adding or removing one ends in refreshStickerPanel, which reads them
 * again. The work is done in coroutines that hold a QPointer to the panel and check it after
 * waiting, as the panel may be destroyed meanwhile.
 */
#include "render/emoji_sticker_panel.h"

#include <QAbstractButton>
#include <QAbstractListModel>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QKeyEvent>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStackedWidget>
#include <QStringListModel>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVariantAnimation>
#include <cmath>

#include "platform/log.h"
#include "render/line_glyphs.h"
#include "render/media_glyphs.h"
#include "render/panel_emojis.h"
#include "render/sticker_service.h"
#include "ui/accessibility.h"
#include "ui/alert_dialog.h"
#include "ui/helpers.h"
#include "ui/modal_layer.h"
#include "ui/network_image_loader.h"
#include "ui/toast.h"
#include "ui/tokens.h"
#include "ui/widgets/focus_ring.h"
#include "ui/widgets/input_modality.h"

namespace zelvora::render {

// One of the two icon tabs at the bottom.
class PanelTabButton : public QAbstractButton {
public:
    // The button shows only an icon, so the name is what a screen reader has to go by. Tab-only
    // focus keeps a click from taking the keyboard away from the host's input.
    PanelTabButton(LineGlyph glyph, const QString& name, QWidget* parent)
        : QAbstractButton(parent), glyph_(glyph) {
        setAccessibleName(name);
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        setFixedSize(48, 32);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const AppPalette palette = paletteOf(this);
        if (isChecked()) {
            p.setPen(Qt::NoPen);
            p.setBrush(palette.fill());
            p.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 8, 8);
        }
        const QColor colour = isChecked() ? AppPalette::primaryBlue() : palette.textSecondary();
        paintLineGlyph(p, QRectF(width() / 2.0 - 10, height() / 2.0 - 10, 20, 20), glyph_, colour);
        if (hasFocus() && ui::lastInputWasKeyboard())
            ui::paintFocusRing(p, QRectF(rect()).adjusted(1, 1, -1, -1), 8);
    }
    // Enter clicks here directly; other keys, Space among them, are left to the base class.
    void keyPressEvent(QKeyEvent* e) override {
        if (ui::isEnterKey(e)) {
            click();
            return;
        }
        QAbstractButton::keyPressEvent(e);
    }

private:
    LineGlyph glyph_;
};

// The sticker grid's rows: the add cell, then one cell per favourite with
// its picture once loaded.
class StickerGridModel : public QAbstractListModel {
public:
    enum Role { PixmapRole = Qt::UserRole + 1, FailedRole, IsAddRole };

    explicit StickerGridModel(QObject* parent) : QAbstractListModel(parent) {}

    // Pictures are requested only after the reset has ended, so that a dataChanged from an answer
    // never falls inside it.
    void setRows(const QList<QVariantMap>& rows) {
        beginResetModel();
        rows_ = rows;
        pixmaps_.clear();
        failed_.clear();
        endResetModel();
        requestPictures();
    }
    // Runs on each layout of the panel, so an unchanged side must return early or every resize
    // step would load all pictures again. Pictures are requested at the cell's size, which is why
    // a new side drops the old ones. A side of 0 or less, from a panel too narrow for its columns,
    // is ignored.
    void setCellSize(int side) {
        if (side == side_ || side <= 0) return;
        side_ = side;
        pixmaps_.clear();
        failed_.clear();
        requestPictures();
        // Row 0, the add cell, has no picture and is left out; the last row is rows_.size()
        // because of that extra cell.
        if (!rows_.isEmpty()) Q_EMIT dataChanged(index(1), index(int(rows_.size())));
    }
    const QVariantMap& rowAt(int i) const { return rows_.at(i - 1); }

    // The add cell counts too, so an empty set of favourites still gives one row. A valid parent
    // has no children, as a list model must report.
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(rows_.size()) + 1;
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid()) return {};
        const int row = index.row();
        if (role == IsAddRole) return row == 0;
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return row == 0 ? QStringLiteral("添加表情") : QStringLiteral("收藏的表情 %1").arg(row);
        // The add cell must stop here: keyOf(0) would read rows_ at -1.
        if (row == 0) return {};
        const QString id = keyOf(row);
        if (role == PixmapRole) return pixmaps_.value(id);
        if (role == FailedRole) return failed_.contains(id);
        return {};
    }

private:
    // Joins the row and its address, so the same sticker listed twice gets two entries, and an
    // answer can be matched with the row it was asked for. Needs a row from 1 to rows_.size().
    QString keyOf(int row) const {
        return QString::number(row) + QLatin1Char('|') +
               rows_.at(row - 1).value(QStringLiteral("original_url")).toString();
    }
    void requestPictures() {
        // Before the first layout the cell size is unknown; setCellSize then makes the requests
        // for rows set earlier.
        if (side_ <= 0) return;
        const QSize size(side_, side_);
        for (int row = 1; row <= rows_.size(); ++row) {
            const QVariantMap& r = rows_.at(row - 1);
            const QString key = keyOf(row);
            const QString local = r.value(QStringLiteral("local_path")).toString();
            const QString url = r.value(QStringLiteral("original_url")).toString();
            QPointer<StickerGridModel> self(this);
            auto done = [self, key, row](const QPixmap& pic) {
                // An answer may come late: the model may be gone, the list shorter, or another
                // sticker in this row. Comparing the key made at request time with the present one
                // drops such answers.
                if (!self || row > self->rows_.size() || self->keyOf(row) != key) return;
                // A null picture counts as a failure, which lets the delegate tell it from one
                // still loading, where neither set has the key.
                if (pic.isNull())
                    self->failed_.insert(key);
                else
                    self->pixmaps_.insert(key, pic);
                Q_EMIT self->dataChanged(self->index(row), self->index(row));
            };
            // The cached file when it is still there (a cache may have
            // dropped it), else the address; decoded off the UI thread.
            if (!local.isEmpty() && QFileInfo::exists(local)) {
                ui::NetworkImageLoader::instance().loadFile(local, size, 1.0, this, done);
                continue;
            }
            if (url.isEmpty()) {
                failed_.insert(key);
                continue;
            }
            ui::NetworkImageLoader::instance().load(url, size, 1.0, this, done);
        }
    }

    QList<QVariantMap> rows_;
    QHash<QString, QPixmap> pixmaps_;
    QSet<QString> failed_;
    int side_ = 0;
};

namespace {

constexpr double kCellRadius = 12;

// An emoji drawn once into a picture of its own: colour emoji fonts are
// bitmaps that a widget's text path clips to their metric box.
QPixmap emojiPixmap(const QString& emoji, qreal dpr) {
    // Kept for the whole run and keyed by emoji and pixel ratio, so moving to a screen with
    // another ratio draws a new, sharp picture instead of stretching the old one.
    static QHash<QString, QPixmap> cache;
    const QString key = emoji + QLatin1Char('@') + QString::number(dpr);
    const auto it = cache.constFind(key);
    if (it != cache.constEnd()) return *it;
    // The side is in device pixels, with 40% of room around the font size for glyphs that reach
    // beyond it. A font size of 24 at ratio 2 gives 67.2, rounded up to 68.
    const int side = int(std::ceil(EmojiStickerPanel::kEmojiFontSize * 1.4 * dpr));
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is moved into the pixmap; an image
        // must not be moved from under an active painter.
        QPainter painter(&image);
        QFont f;
        // The colour emoji font first: a plain font's outline emoji would win.
        f.setFamilies(
            QStringList{QStringLiteral("Noto Color Emoji"), QStringLiteral("Apple Color Emoji")} +
            appFontFamilies());
        f.setPixelSize(int(EmojiStickerPanel::kEmojiFontSize * dpr));
        painter.setFont(f);
        painter.setPen(Qt::black);
        painter.drawText(QRect(0, 0, side, side), Qt::AlignCenter | Qt::TextDontClip, emoji);
    }
    QPixmap pixmap = QPixmap::fromImage(std::move(image));
    // Marks the device pixels as such, so the picture is drawn at its logical size: 68 pixels at
    // ratio 2 cover 34 units.
    pixmap.setDevicePixelRatio(dpr);
    cache.insert(key, pixmap);
    return pixmap;
}

// A cell fills its grid square, so what it centres is centred in the square.
class GridCellDelegate : public QStyledItemDelegate {
public:
    explicit GridCellDelegate(QListView* view) : QStyledItemDelegate(view), view_(view) {}
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return view_->gridSize();
    }

private:
    QListView* view_;
};

class EmojiDelegate : public GridCellDelegate {
public:
    using GridCellDelegate::GridCellDelegate;
    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRectF cell = QRectF(option.rect).adjusted(2, 2, -2, -2);
        if (option.state.testFlag(QStyle::State_MouseOver) ||
            option.state.testFlag(QStyle::State_Selected)) {
            p->setPen(Qt::NoPen);
            p->setBrush(QColor(0, 0, 0, 14));
            p->drawRoundedRect(cell, 8, 8);
        }
        // The ring appears only when the last input came from the keyboard, so a mouse user
        // doesn't see it.
        if (option.state.testFlag(QStyle::State_HasFocus) && ui::lastInputWasKeyboard())
            ui::paintFocusRing(*p, cell, 8);
        const QPixmap glyph =
            emojiPixmap(index.data().toString(), p->device()->devicePixelRatioF());
        const QSizeF logical = QSizeF(glyph.size()) / glyph.devicePixelRatio();
        // QRect::center() rounds down, hence the + 1: a cell 40 wide from x = 0 has its centre at
        // 19, while the true middle is 20.
        p->drawPixmap(QPointF(option.rect.center().x() + 1 - logical.width() / 2,
                              option.rect.center().y() + 1 - logical.height() / 2),
                      glyph);
        p->restore();
    }
};

// Draws the add cell as an outlined box with a plus, and a favourite as its picture cropped to a
// rounded square. A favourite whose picture is still loading shows just the surface colour; a
// failed one shows the broken-image glyph.
class StickerDelegate : public GridCellDelegate {
public:
    using GridCellDelegate::GridCellDelegate;
    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const AppPalette palette(false);
        const QRectF cell = QRectF(option.rect).adjusted(4, 4, -4, -4);
        QPainterPath clip;
        clip.addRoundedRect(cell, kCellRadius, kCellRadius);
        if (index.data(StickerGridModel::IsAddRole).toBool()) {
            p->setPen(QPen(palette.outline(), 1));
            p->setBrush(Qt::NoBrush);
            p->drawPath(clip);
            const bool enabled = index.flags().testFlag(Qt::ItemIsEnabled);
            paintLineGlyph(*p, QRectF(cell.center().x() - 12, cell.center().y() - 12, 24, 24),
                           LineGlyph::add, enabled ? palette.textSecondary() : palette.textHint());
        } else {
            const QPixmap pic = index.data(StickerGridModel::PixmapRole).value<QPixmap>();
            p->setClipPath(clip);
            p->fillRect(cell, palette.surface());
            if (!pic.isNull()) {
                // Expanding covers the whole cell and lets the clip cut what sticks out: a 200 ×
                // 100 picture in a 50 × 50 cell becomes 100 × 50 and loses 25 on the left and
                // right.
                const QSizeF scaled =
                    QSizeF(pic.size()).scaled(cell.size(), Qt::KeepAspectRatioByExpanding);
                const QRectF target(cell.center().x() - scaled.width() / 2,
                                    cell.center().y() - scaled.height() / 2, scaled.width(),
                                    scaled.height());
                p->drawPixmap(target, pic, QRectF(pic.rect()));
            } else if (index.data(StickerGridModel::FailedRole).toBool()) {
                paintLineGlyph(*p, QRectF(cell.center().x() - 12, cell.center().y() - 12, 24, 24),
                               LineGlyph::brokenImage, palette.textHint());
            }
            // The clip must be off before the focus ring is drawn, or the part of the ring outside
            // the rounded cell would be cut away.
            p->setClipping(false);
        }
        if (option.state.testFlag(QStyle::State_HasFocus) && ui::lastInputWasKeyboard())
            ui::paintFocusRing(*p, cell, kCellRadius);
        p->restore();
    }
};

// A grid whose Enter and Space choose the current cell, as a click does; a
// long press, a right click, the menu key or Delete asks for a cell's menu.
class PanelGrid : public QListView {
public:
    explicit PanelGrid(QWidget* parent) : QListView(parent) {
        longPress_.setSingleShot(true);
        longPress_.setInterval(500);
        QObject::connect(&longPress_, &QTimer::timeout, this, [this] {
            // The index is persistent, so it turns invalid if the model is reset during the press,
            // and no menu opens for a row that is gone.
            if (!pressed_.isValid()) return;
            longPressed_ = true;
            if (onMenu) onMenu(pressed_.row());
        });
        setViewMode(QListView::IconMode);
        setMovement(QListView::Static);
        setResizeMode(QListView::Adjust);
        setUniformItemSizes(true);
        setWrapping(true);
        setFrameShape(QFrame::NoFrame);
        setSelectionMode(QAbstractItemView::SingleSelection);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setMouseTracking(true);
        setViewportMargins(4, 4, 0, 0);
        setSpacing(0);
        // A click leaves the keyboard in the host's input; Tab reaches the grid.
        setFocusPolicy(Qt::TabFocus);
        // A bar that is always there keeps the width for cells constant, whatever the number of
        // rows; layoutContent subtracts it on that assumption.
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
        viewport()->setAutoFillBackground(false);
    }
    // Called for Enter and Space only. Mouse clicks arrive through the clicked signal, so a user
    // of the grid has to connect both.
    std::function<void(int row)> onChoose;
    // Left empty by a grid without a menu; then neither the long-press timer nor the menu keys do
    // anything of their own.
    std::function<void(int row)> onMenu;

protected:
    void keyPressEvent(QKeyEvent* e) override {
        if ((ui::isEnterKey(e) || e->key() == Qt::Key_Space) && currentIndex().isValid()) {
            if (onChoose) onChoose(currentIndex().row());
            return;
        }
        const bool menuKey = e->key() == Qt::Key_Menu || e->key() == Qt::Key_Delete ||
                             (e->key() == Qt::Key_F10 && (e->modifiers() & Qt::ShiftModifier));
        if (menuKey && currentIndex().isValid() && onMenu) {
            onMenu(currentIndex().row());
            return;
        }
        QListView::keyPressEvent(e);
    }
    // Only a left press on a cell can become a long press. Clearing the flag here keeps an earlier
    // long press from swallowing this press's release.
    void mousePressEvent(QMouseEvent* e) override {
        longPressed_ = false;
        pressed_ = e->button() == Qt::LeftButton ? indexAt(e->position().toPoint()) : QModelIndex();
        if (pressed_.isValid() && onMenu) longPress_.start();
        QListView::mousePressEvent(e);
    }
    // Leaving the pressed cell cancels the long press for good; coming back doesn't start the
    // timer again.
    void mouseMoveEvent(QMouseEvent* e) override {
        if (longPress_.isActive() && indexAt(e->position().toPoint()) != pressed_)
            longPress_.stop();
        QListView::mouseMoveEvent(e);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        longPress_.stop();
        pressed_ = QModelIndex();
        // A long press was the menu, not a choice.
        if (std::exchange(longPressed_, false)) {
            e->accept();
            return;
        }
        QListView::mouseReleaseEvent(e);
    }
    // From the keyboard the pointer's place means nothing, so the current cell is used; otherwise
    // the cell under the pointer. Accepting the event even on empty ground stops it from going on
    // to the parent.
    void contextMenuEvent(QContextMenuEvent* e) override {
        const QModelIndex index =
            e->reason() == QContextMenuEvent::Keyboard ? currentIndex() : indexAt(e->pos());
        if (index.isValid() && onMenu) onMenu(index.row());
        e->accept();
    }

private:
    QTimer longPress_;
    QPersistentModelIndex pressed_;
    bool longPressed_ = false;
};

// The processing dialog: a small ring and "正在处理并添加...".
class PanelProcessingCard : public QWidget {
public:
    // The animation starts with the card, since the card is made just before it is shown and goes
    // away with the dialog.
    PanelProcessingCard() {
        setAttribute(Qt::WA_TranslucentBackground);
        setAccessibleName(QStringLiteral("正在处理并添加..."));
        setUpSpinner(anim_, this);
        anim_.start();
    }
    QSize sizeHint() const override { return QSize(220, 64); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const AppPalette palette = paletteOf(this);
        p.setPen(Qt::NoPen);
        p.setBrush(palette.surface());
        p.drawRoundedRect(QRectF(rect()), 14, 14);
        paintProgressRing(p, QRectF(20, (height() - 20) / 2.0, 20, 20), -1, 2.5, QColor(0, 0, 0, 0),
                          AppPalette::primaryBlue(), anim_.currentValue().toDouble());
        p.setPen(palette.textPrimary());
        p.setFont(textStyle28().font());
        p.drawText(QRectF(52, 0, width() - 64, height()), Qt::AlignVCenter,
                   QStringLiteral("正在处理并添加..."));
    }

private:
    QVariantAnimation anim_;
};

// A ring that turns only while visible, so the hidden spinner of a loaded page causes no repaints.
class Spinner : public QWidget {
public:
    explicit Spinner(QWidget* parent) : QWidget(parent) {
        setUpSpinner(anim_, this);
        setAccessibleName(QStringLiteral("加载中"));
    }

protected:
    void showEvent(QShowEvent*) override { anim_.start(); }
    void hideEvent(QHideEvent*) override { anim_.stop(); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Moving the origin to the centre makes the rotation turn the arc in place. Qt counts arc
        // angles in sixteenths of a degree, so 270 * 16 is three quarters of a circle.
        p.translate(rect().center());
        p.rotate(anim_.currentValue().toDouble());
        p.setPen(QPen(AppPalette::primaryBlue(), 2.5, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(QRectF(-11, -11, 22, 22), 0, 270 * 16);
    }

private:
    QVariantAnimation anim_;
};

}  // namespace

EmojiStickerPanel::EmojiStickerPanel(EmojiCallback onEmojiSelected,
                                     StickerCallback onStickerSelected,
                                     FavouritesLoader loadFavourites, QWidget* parent,
                                     StickerService* stickers)
    : QWidget(parent),
      onEmoji_(std::move(onEmojiSelected)),
      onSticker_(std::move(onStickerSelected)),
      loader_(std::move(loadFavourites)),
      stickers_(stickers) {
    setObjectName(QStringLiteral("EmojiStickerPanel"));
    setAccessibleName(QStringLiteral("表情"));
    ui::watchInputModality();

    pages_ = new QStackedWidget(this);

    auto* emojiGrid = new PanelGrid(pages_);
    emojiGrid->setAccessibleName(QStringLiteral("表情"));
    emojiModel_ = new QStringListModel(panelEmojis(), emojiGrid);
    emojiGrid->setModel(emojiModel_);
    emojiGrid->setItemDelegate(new EmojiDelegate(emojiGrid));
    emojiGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Enter and Space come through onChoose and the mouse through clicked; both lead to the same
    // method. No onMenu is set, so the emoji grid has no long press.
    emojiGrid->onChoose = [this](int row) { pickEmoji(row); };
    connect(emojiGrid, &QListView::clicked, this,
            [this](const QModelIndex& index) { pickEmoji(index.row()); });
    emojiView_ = emojiGrid;
    pages_->addWidget(emojiGrid);

    auto* stickerPage = new QWidget(pages_);
    auto* stickerGrid = new PanelGrid(stickerPage);
    stickerGrid->setAccessibleName(QStringLiteral("收藏的表情"));
    stickerModel_ = new StickerGridModel(stickerGrid);
    stickerGrid->setModel(stickerModel_);
    stickerGrid->setItemDelegate(new StickerDelegate(stickerGrid));
    stickerGrid->onChoose = [this](int row) { pickSticker(row); };
    stickerGrid->onMenu = [this](int row) { stickerMenu(row); };
    connect(stickerGrid, &QListView::clicked, this,
            [this](const QModelIndex& index) { pickSticker(index.row()); });
    stickerView_ = stickerGrid;
    // Shares one layout cell with the grid; layoutContent shows either the spinner or the grid,
    // depending on loading_.
    spinner_ = new Spinner(stickerPage);
    spinner_->setFixedSize(28, 28);
    auto* stickerLayout = new QGridLayout(stickerPage);
    stickerLayout->setContentsMargins(0, 0, 0, 0);
    stickerLayout->addWidget(stickerGrid, 0, 0);
    stickerLayout->addWidget(spinner_, 0, 0, Qt::AlignCenter);
    pages_->addWidget(stickerPage);

    tabBar_ = new QWidget(this);
    emojiTab_ = new PanelTabButton(LineGlyph::emoji, QStringLiteral("表情"), tabBar_);
    stickerTab_ = new PanelTabButton(LineGlyph::star, QStringLiteral("收藏"), tabBar_);
    connect(emojiTab_, &QAbstractButton::clicked, this, [this] { setCurrentTab(0); });
    connect(stickerTab_, &QAbstractButton::clicked, this, [this] { setCurrentTab(1); });

    // This has to stay after the widgets are made: setCurrentTab and refreshStickerPanel both run
    // layoutContent, which uses both grids, the tabs, the model and the spinner.
    setCurrentTab(0);
    refreshStickerPanel();
}

EmojiStickerPanel::~EmojiStickerPanel() = default;

// Any value other than 1 selects the emoji page. Both buttons are set explicitly because a click
// on the current tab has already toggled its checkable button off.
void EmojiStickerPanel::setCurrentTab(int tab) {
    tab_ = tab == 1 ? 1 : 0;
    pages_->setCurrentIndex(tab_);
    emojiTab_->setChecked(tab_ == 0);
    stickerTab_->setChecked(tab_ == 1);
    layoutContent();
}

// In a panel no taller than the limit the tab bar is dropped and the pages take the full height.
bool EmojiStickerPanel::tabBarShown() const {
    return height() > kTabBarMinHeight;
}

// Uses the service given to the constructor if there is one, otherwise the shared instance.
StickerService& EmojiStickerPanel::stickers() const {
    return stickers_ ? *stickers_ : StickerService::instance();
}

// Hides the sticker grid behind the spinner and starts both coroutines without waiting for either;
// they carry on after this method returns. The local read doesn't depend on the sync, so stored
// favourites can show while the server is still answering.
void EmojiStickerPanel::refreshStickerPanel() {
    loading_ = true;
    layoutContent();
    // The stored rows at once, and again once the server's set was merged in.
    syncThenReload();
    loadFavourites();
}

// The counter covers the sync together with the reload after it, and being a count it also holds
// when a second refresh starts before the first has ended. It is a member, so it is touched after
// a wait only while the panel exists.
QCoro::Task<void> EmojiStickerPanel::syncThenReload() {
    QPointer<EmojiStickerPanel> self(this);
    StickerService* service = &stickers();
    ++syncsRunning_;
    co_await service->syncStickersFromBackend();
    if (!self) co_return;
    co_await loadFavourites();
    if (self) --syncsRunning_;
}

// Each read takes a new number, and only the latest may change the panel. If read 1 is still
// waiting when the sync's reload starts as read 2, the answer to 1 finds loadGeneration_ at 2 and
// is dropped, so older rows can't replace newer ones.
QCoro::Task<void> EmojiStickerPanel::loadFavourites() {
    QPointer<EmojiStickerPanel> self(this);
    const quint64 generation = ++loadGeneration_;
    QList<QVariantMap> rows;
    // A failed read is logged and goes on with an empty list, so the spinner still ends and the
    // grid shows the add cell alone.
    try {
        if (loader_)
            rows = co_await loader_();
        else
            rows = co_await stickers().loadFavoriteStickers();
    } catch (const std::exception& e) {
        logLine(QStringLiteral("[DB]"),
                QStringLiteral("favourite stickers read failed: ") + QString::fromUtf8(e.what()));
    }
    // Answers that arrive after the panel closed, or after a newer read, change nothing.
    if (!self || generation != loadGeneration_) co_return;
    // The panel's copy and the model get the same rows together, since pickSticker and stickerMenu
    // look up a grid row in stickerRows_.
    stickerRows_ = rows;
    loading_ = false;
    stickerModel_->setRows(rows);
    layoutContent();
}

void EmojiStickerPanel::pickEmoji(int row) {
    const QStringList& list = panelEmojis();
    if (row >= 0 && row < list.size() && onEmoji_) onEmoji_(list.at(row));
}

// Row 0 starts adding a sticker. For the others the upper bound includes size() because of the
// shift: with 3 favourites, row 3 is valid and reads index 2.
void EmojiStickerPanel::pickSticker(int row) {
    if (row == 0) {
        addStickerFromGallery();
        return;
    }
    if (row < 0 || row > stickerRows_.size()) return;
    if (onSticker_) onSticker_(stickerRows_.at(row - 1));
}

// Row 0 is refused along with rows out of range, as the add cell can't be removed.
void EmojiStickerPanel::stickerMenu(int row) {
    if (row <= 0 || row > stickerRows_.size()) return;
    confirmRemoveSticker(stickerRows_.at(row - 1));
}

// Picks an image, prepares it behind a processing dialog, uploads it and reloads the favourites.
// Each failure ends the chain with a toast, while picking nothing ends it quietly.
QCoro::Task<void> EmojiStickerPanel::addStickerFromGallery() {
    QPointer<EmojiStickerPanel> self(this);
    const GalleryPick pick = co_await pickGalleryImage();
    if (!self || !pick.file) co_return;
    const QString path = *pick.file;
    if (!QFileInfo(path).isFile()) {
        showToast(this, QStringLiteral("无法读取所选图片"), ui::AppToastType::error);
        co_return;
    }
    StickerService* service = &stickers();
    QWidget* busy = new PanelProcessingCard;
    // The dialog can go away on its own, with its window for instance, so it is watched by a
    // pointer that turns null and is checked before each use.
    QPointer<QWidget> dialog(busy);
    ui::showModalDialog(this, busy, false);
    if (dialog)
        if (ui::ModalLayer* layer = ui::ModalLayer::of(dialog)) layer->setEscapeDismissible(false);
    const std::optional<QString> prepared = co_await service->prepareStickerImage(path);
    // Comes before the check of self on purpose: the dialog must be closed even if the panel was
    // destroyed during the preparation, and Escape can't close it.
    if (dialog)
        if (ui::ModalLayer* layer = ui::ModalLayer::of(dialog)) layer->close();
    // Closed meanwhile: no toast, and nothing is uploaded.
    if (!self) co_return;
    if (!prepared) {
        showToast(this, QStringLiteral("处理图片失败"), ui::AppToastType::error);
        co_return;
    }
    // The processing dialog is already closed here, so the upload runs with the panel usable and
    // reports only by a toast at the end.
    const StickerService::Added added = co_await service->uploadStickerFile(*prepared);
    if (!self) co_return;
    if (!added.row) {
        showToast(this, added.error.value_or(QStringLiteral("添加表情失败，请重试")),
                  ui::AppToastType::error);
        co_return;
    }
    showToast(this, QStringLiteral("已添加至收藏表情"), ui::AppToastType::info);
    refreshStickerPanel();
}

// Takes the row by value: the dialog may stay open while a reload replaces stickerRows_, and a
// reference into that list would then dangle.
QCoro::Task<void> EmojiStickerPanel::confirmRemoveSticker(QVariantMap row) {
    QPointer<EmojiStickerPanel> self(this);
    const QString title = QStringLiteral("移除表情");
    const QString text = QStringLiteral("确定要移除这个收藏的表情吗？");
    const QString cancel = QStringLiteral("取消");
    const QString confirm = QStringLiteral("移除");
    const bool remove = co_await ui::showAlert(this, title, text, cancel, confirm, true);
    if (!self || !remove) co_return;
    const QString id = row.value(QStringLiteral("id")).toString();
    const StickerService::Removed removed = co_await stickers().removeSticker(id);
    if (!self) co_return;
    // The grid isn't edited here; the reload brings the list without the sticker, so a failed
    // removal leaves the grid as it was.
    if (removed.ok) {
        refreshStickerPanel();
        co_return;
    }
    showToast(this, removed.error.value_or(QStringLiteral("移除表情失败")),
              ui::AppToastType::error);
}

// Places everything by hand from the present size and loading_, so it has to run after a change of
// either. With the bar shown, the 32-high tabs sit at y = (44 - 32) / 2 = 6, the second at x = 12
// + 48 + 4 = 64.
void EmojiStickerPanel::layoutContent() {
    const bool bar = tabBarShown();
    const int barHeight = bar ? 44 : 0;
    tabBar_->setVisible(bar);
    tabBar_->setGeometry(0, height() - barHeight, width(), barHeight);
    emojiTab_->move(12, (barHeight - emojiTab_->height()) / 2);
    stickerTab_->move(12 + emojiTab_->width() + 4, (barHeight - stickerTab_->height()) / 2);
    pages_->setGeometry(0, 0, width(), std::max(0, height() - barHeight));

    // The vertical scroll bar takes its width from the cells' row.
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, emojiView_);
    // Rounding down keeps a full row of cells within the width: at width 360 with a scroll bar of
    // 10, 342 is usable, and 8 columns would get 42 each with 6 left over. The lower bound of 1
    // keeps the grid size from becoming empty, which QListView takes as having no grid.
    const int usable = std::max(0, width() - 8 - scrollBar);
    const int emojiCell = std::max(1, usable / kEmojiColumns);
    emojiView_->setGridSize(QSize(emojiCell, emojiCell));
    const int stickerCell = std::max(1, usable / kStickerColumns);
    stickerView_->setGridSize(QSize(stickerCell, stickerCell));
    // StickerDelegate insets a cell by 4 on each side, so the picture area is 8 smaller than the
    // cell.
    stickerModel_->setCellSize(stickerCell - 8);

    stickerView_->setVisible(!loading_);
    spinner_->setVisible(loading_);
}

void EmojiStickerPanel::resizeEvent(QResizeEvent*) {
    layoutContent();
}

// The grids have transparent backgrounds, so this fill is what shows behind their cells.
void EmojiStickerPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), paletteOf(this).surface());
}

}  // namespace zelvora::render
