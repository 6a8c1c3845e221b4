/*
 * Lays out and paints the animated top of a user page and the button bar at its foot, and runs the
 * friend request as coroutines. In the header, new data goes through setData into the labels, the
 * picture loads and a repaint; in the bar, setState feeds a single restyling step. Each widget
 * plays its animation on first show only, and the resulting progress_ value drives both placement
 * and opacity. The bar does no network work: it emits a signal for a click. The request functions
 * take a setSending callback for the busy state, and check after each wait that the page still
 * exists.
 */
#include "contacts/profile_header.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "contacts/contact_widgets.h"
#include "contacts/friend_api.h"
#include "contacts/friend_request_dialog.h"
#include "contacts/user_page_support.h"
#include "render/avatar_viewer_page.h"
#include "ui/accessibility.h"
#include "ui/curves.h"
#include "ui/dialogs.h"
#include "ui/helpers.h"
#include "ui/icons/icon_set.h"
#include "ui/modal_layer.h"
#include "ui/navigator.h"
#include "ui/network_image_loader.h"
#include "ui/painters/avatar_painter.h"
#include "ui/toast.h"
#include "ui/tokens.h"

namespace zelvora::contacts {
namespace {

const QColor kFemalePink(0xFF, 0x6B, 0x9D);

// The brand-blue band drawn when there is no cover picture (or while it loads).
void paintCoverGradient(QPainter& p, const QRectF& box) {
    // Runs corner to corner, so the blue lightens diagonally from the top left to the bottom
    // right.
    QLinearGradient g(box.topLeft(), box.bottomRight());
    g.setColorAt(0, QColor(0x02, 0x72, 0xFC));
    g.setColorAt(1, QColor(0x5A, 0xA9, 0xFF));
    p.fillRect(box, g);
}

QString verificationDefault() {
    return QStringLiteral("你好，我想加你为好友");
}

}  // namespace

// Either test is enough: the username has to match exactly, including case, while the phrase may
// stand anywhere in the bio.
bool isOfficialAccount(const QString& username, const QString& bio) {
    return username == QLatin1String("zelvora_official") ||
           bio.contains(QStringLiteral("官方公众号"));
}

// --- ProfileHeader --------------------------------------------------------

ProfileHeader::ProfileHeader(ProfileHeaderData data, QWidget* parent)
    : QWidget(parent), data_(std::move(data)) {
    setObjectName(QStringLiteral("ProfileHeader"));
    // Without tracking, move events arrive only while a button is held, and mouseMoveEvent could
    // not switch to the hand cursor on hover.
    setMouseTracking(true);
    anim_.setDuration(kAnimationMs);
    anim_.setStartValue(0.0);
    anim_.setEndValue(1.0);
    // The info block is a child widget and has to be moved on each tick; the cover and avatar are
    // painted by paintEvent, which reads progress_, so for them a repaint is enough.
    connect(&anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        progress_ = v.toDouble();
        placeInfo();
        update();
    });

    info_ = new QWidget(this);
    info_->setObjectName(QStringLiteral("profileInfo"));
    infoFade_ = new QGraphicsOpacityEffect(info_);
    // The widget takes ownership of the effect, so infoFade_ lives as long as info_ and needs no
    // delete.
    info_->setGraphicsEffect(infoFade_);
    auto* column = new QVBoxLayout(info_);
    column->setContentsMargins(int(AppSpacing::s20()), 0, int(AppSpacing::s20()), 0);
    column->setSpacing(int(scaledHeight(8)));
    auto* nameRow = new QHBoxLayout;
    nameRow->setSpacing(int(scaledWidth(6)));
    // With the matching stretch after the gender mark, this centres the name and the mark together
    // as one group.
    nameRow->addStretch(1);
    name_ = new QLabel(info_);
    name_->setObjectName(QStringLiteral("name"));
    name_->setFont(TextStyle{22, 600}.font());
    name_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    nameRow->addWidget(name_);
    gender_ = new QLabel(info_);
    gender_->setObjectName(QStringLiteral("genderMark"));
    const int mark = int(std::lround(scaledWidth(20)));
    gender_->setFixedSize(mark, mark);
    gender_->setAlignment(Qt::AlignCenter);
    nameRow->addWidget(gender_);
    nameRow->addStretch(1);
    column->addLayout(nameRow);
    id_ = new QLabel(info_);
    id_->setObjectName(QStringLiteral("idLine"));
    id_->setAlignment(Qt::AlignCenter);
    id_->setFont(TextStyle{14, 400}.font());
    id_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(id_);
    remark_ = new QLabel(info_);
    remark_->setObjectName(QStringLiteral("remark"));
    remark_->setFont(TextStyle{13, 500}.font());
    column->addWidget(remark_, 0, Qt::AlignHCenter);
    bio_ = new QLabel(info_);
    bio_->setObjectName(QStringLiteral("bio"));
    bio_->setWordWrap(true);
    bio_->setAlignment(Qt::AlignCenter);
    // The default format detects rich text by itself, so a bio that looks like HTML would be
    // rendered as markup instead of shown as typed.
    bio_->setTextFormat(Qt::PlainText);
    bio_->setFont(TextStyle{14, 400, 1.5}.font());
    bio_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(bio_);
    // Has to follow the creation of all five labels and of infoFade_, since rebuildInfo and the
    // placeInfo it calls use them without null checks.
    rebuildInfo();
    loadPictures();
}

void ProfileHeader::setData(ProfileHeaderData data) {
    // Compared before the move below, which overwrites the old addresses.
    const bool picturesChanged =
        data.avatarUrl != data_.avatarUrl || data.coverUrl != data_.coverUrl;
    data_ = std::move(data);
    rebuildInfo();
    // Pictures are dropped only when an address changed, so an update of the name or remark alone
    // does not make them flicker. A change of either address reloads both; until they arrive the
    // gradient and the avatar painter's own drawing stand in.
    if (picturesChanged) {
        avatar_ = QPixmap();
        cover_ = QPixmap();
        loadPictures();
    }
    // A bio or remark that appears or goes changes the height in sizeHint, and the parent layout
    // has to be told.
    updateGeometry();
    update();
}

double ProfileHeader::coverOpacityAt(double t) {
    // Of the 800 ms run this takes the first 320 ms; the avatar follows at 160–480 ms and the info
    // block at 320–640 ms, so the last 160 ms change nothing.
    return ui::intervalValue(t, 0.0, 0.4, ui::easeOut());
}
double ProfileHeader::avatarScaleAt(double t) {
    return ui::intervalValue(t, 0.2, 0.6, ui::easeOutBack());
}
double ProfileHeader::infoOpacityAt(double t) {
    return ui::intervalValue(t, 0.4, 0.8, ui::easeOut());
}
double ProfileHeader::infoOffsetAt(double t) {
    // Falls from 0.15 to 0 on the same interval and curve as the opacity, so the slide and the
    // fade end together. A block 100 px high starts 15 px below its resting place.
    return 0.15 * (1.0 - ui::intervalValue(t, 0.4, 0.8, ui::easeOut()));
}

ProfileHeader::GenderMark ProfileHeader::genderMark() const {
    if (data_.gender == 0) return GenderMark::none;
    return data_.gender == 1 ? GenderMark::female : GenderMark::male;
}

bool ProfileHeader::avatarTappable() const {
    // The same picture test decides in loadPictures whether to load at all, so an avatar that is
    // never loaded does not take taps either.
    return data_.avatarTapEnabled && ui::isAvatarPicture(data_.avatarUrl);
}

double ProfileHeader::coverHeight() const {
    return scaledHeight(200);
}
double ProfileHeader::avatarSide() const {
    return scaledSquare(92);
}

QRect ProfileHeader::avatarRect() const {
    // At scale 1 the cover is 200 high and the avatar 92, so the avatar spans 152 to 244: 48 px
    // over the cover and 44 px below it. Rounding outwards to whole pixels can widen the box: at
    // width 375 the left edge 141.5 becomes 141 and the right edge 233.5 becomes 234, giving 93
    // px.
    const double side = avatarSide();
    return QRectF((width() - side) / 2, coverHeight() - scaledHeight(48), side, side)
        .toAlignedRect();
}

namespace {

// Setting a style sheet restyles the widget even when the text is the same;
// the header is rebuilt on every answer of its page.
void setSheet(QWidget* widget, const QString& sheet) {
    if (widget->styleSheet() != sheet) widget->setStyleSheet(sheet);
}

}  // namespace

void ProfileHeader::rebuildInfo() {
    name_->setText(data_.name);
    const AppPalette palette = paletteOf(this);
    switch (genderMark()) {
        case GenderMark::none:
            gender_->hide();
            break;
        case GenderMark::female:
        case GenderMark::male: {
            const bool female = genderMark() == GenderMark::female;
            const QColor colour = female ? kFemalePink : AppPalette::primaryBlue();
            QColor tint = colour;
            // The badge's background is its text colour at 15% opacity. The sheet below needs the
            // HexArgb form for it, because the plain colour name drops the alpha.
            tint.setAlphaF(0.15);
            gender_->setText(female ? QStringLiteral("♀") : QStringLiteral("♂"));
            gender_->setAccessibleName(female ? QStringLiteral("女") : QStringLiteral("男"));
            setSheet(gender_, QStringLiteral("QLabel{background:%1;color:%2;border-radius:%3px;"
                                             "font-weight:600;}")
                                  .arg(tint.name(QColor::HexArgb), colour.name())
                                  .arg(gender_->width() / 2));
            gender_->show();
            break;
        }
    }
    id_->setText(QStringLiteral("ID: ") + data_.username);
    QPalette idPalette = id_->palette();
    idPalette.setColor(QPalette::WindowText, palette.textSecondary());
    id_->setPalette(idPalette);
    // A hidden label takes no room in the column, so an empty remark leaves no gap, and the bare
    // prefix set next is not seen.
    remark_->setVisible(!data_.remark.isEmpty());
    remark_->setText(QStringLiteral("备注: ") + data_.remark);
    setSheet(remark_, QStringLiteral("QLabel{background:%1;color:%2;border-radius:%3px;"
                                     "padding:%4px %5px;}")
                          .arg(palette.fill().name(), palette.textSecondary().name())
                          .arg(int(AppRadius::full() > 20 ? 12 : AppRadius::full()))
                          .arg(int(scaledHeight(4)))
                          .arg(int(scaledWidth(12))));
    bio_->setVisible(!data_.bio.isEmpty());
    bio_->setText(data_.bio);
    setSheet(bio_, QStringLiteral("QLabel{background:%1;border-radius:%2px;padding:%3px;}")
                       .arg(palette.card().name())
                       .arg(int(AppRadius::r12()))
                       .arg(int(AppSpacing::s12())));
    setAccessibleName(data_.name);
    // The texts may have changed the block's height, and info_ is in no layout of this widget, so
    // it has to be measured and placed again by hand.
    placeInfo();
}

void ProfileHeader::loadPictures() {
    QPointer<ProfileHeader> self(this);
    if (ui::isAvatarPicture(data_.avatarUrl)) {
        // The callback keeps the address it was started for and compares it with the current one,
        // so a late answer for earlier data cannot replace the newer picture.
        const QString url = data_.avatarUrl;
        // At the size the avatar painter asks for, so that it finds it in memory.
        const int side = std::max(1, int(std::lround(avatarSide())));
        ui::NetworkImageLoader::instance().load(
            resizedImageUrl(url), QSize(side, side), devicePixelRatioF(), this,
            [this, url](const QPixmap& pm) {
                if (url != data_.avatarUrl) return;
                // On failure avatar_ is left as it was, which after a change of address means
                // empty, and the painter goes on without a picture.
                if (pm.isNull()) {
                    // The next attempt downloads it again rather than trusting a bad file.
                    ui::NetworkImageLoader::instance().evict(resizedImageUrl(url));
                    // The original address is evicted too, but only where resizing really gave a
                    // different one; otherwise the call would repeat the one above.
                    if (resizedImageUrl(url) != url) ui::NetworkImageLoader::instance().evict(url);
                    return;
                }
                avatar_ = pm;
                update();
            });
    }
    if (data_.coverUrl && !data_.coverUrl->isEmpty()) {
        const QString url = *data_.coverUrl;
        // The width may still be zero before layout, so at least one pixel is asked for; the
        // height is rounded up to cover the whole band.
        const QSize box(std::max(1, width()), int(std::ceil(coverHeight())));
        ui::NetworkImageLoader::instance().load(url, box, devicePixelRatioF(), this,
                                                [this, url](const QPixmap& pm) {
                                                    // An optional without a value never equals the
                                                    // address, so an answer that comes after the cover
                                                    // was removed is dropped as well.
                                                    if (data_.coverUrl != url) return;
                                                    // A failed load stores a null pixmap here, which
                                                    // makes paintEvent keep the gradient.
                                                    cover_ = pm;
                                                    update();
                                                });
    }
}

QSize ProfileHeader::sizeHint() const {
    // The offset above the block has to stay the same as in placeInfo, or the block is cut off or
    // leaves a gap. At scale 1 it is 200 - 48 + 92 + 16 = 260, to which the block's height is
    // added.
    const int infoHeight = info_->sizeHint().height();
    return QSize(
        int(scaledWidth(375)),
        int(coverHeight() - scaledHeight(48) + avatarSide() + scaledHeight(16)) + infoHeight);
}

void ProfileHeader::placeInfo() {
    const int top = int(coverHeight() - scaledHeight(48) + avatarSide() + scaledHeight(16));
    const int h = info_->sizeHint().height();
    info_->resize(width(), h);
    // A 100 px block at scale 1 starts at 260 + 15 = 275 and comes to rest at 260.
    info_->move(0, top + int(std::lround(infoOffsetAt(progress_) * h)));
    infoFade_->setOpacity(infoOpacityAt(progress_));
    // At rest the block is drawn without the effect's extra pass.
    infoFade_->setEnabled(progress_ < 1.0);
}

void ProfileHeader::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // Only the info block needs placing here; the cover and avatar are worked out from the current
    // width on each paint.
    placeInfo();
}

void ProfileHeader::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // Hiding and showing the page again does not replay the entrance.
    if (started_) return;
    started_ = true;
    if (!Navigator::animationsEnabled()) {
        // Jumps to the end state; with progress_ left at 0 the cover, avatar and info block would
        // stay invisible.
        progress_ = 1.0;
        placeInfo();
        return;
    }
    anim_.start();
}

void ProfileHeader::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF cover(0, 0, width(), coverHeight());
    // The save and restore keep the cover's opacity from applying to the avatar painted after it.
    p.save();
    p.setOpacity(coverOpacityAt(progress_));
    if (!cover_.isNull()) {
        // The source rectangle is the whole pixmap in its own pixels, so the full picture fills
        // the band whatever its pixel ratio.
        p.drawPixmap(cover, cover_, QRectF(cover_.rect()));
    } else {
        paintCoverGradient(p, cover);
    }
    p.restore();

    const double scale = avatarScaleAt(progress_);
    // Before its interval starts the avatar has no size, and neither the ring nor the picture is
    // drawn.
    if (scale <= 0) return;
    const double side = avatarSide();
    // avatarRect may be a pixel larger than the avatar, so the exact box is rebuilt around its
    // centre: at width 375 the 93 px rectangle has its centre at 187.5, and the 92 px box starts
    // at 141.5 again.
    const QPointF centre = QRectF(avatarRect()).center();
    const QRectF box(centre.x() - side / 2, centre.y() - side / 2, side, side);
    p.save();
    // Moves the origin to the avatar's centre for the scaling and back again; scaling about the
    // widget's corner would make the avatar drift as it grows.
    p.translate(box.center());
    p.scale(scale, scale);
    p.translate(-box.center());
    const double ring = scaledWidth(4);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    // Painted first and slightly larger, so that only a white rim shows once the avatar covers the
    // middle.
    p.drawEllipse(box.adjusted(-ring, -ring, ring, ring));
    // Named as the chat list names the person: the remark first.
    ui::paintPersonAvatar(p, box, -1, data_.remark.isEmpty() ? data_.name : data_.remark,
                          avatar_.isNull() ? QString() : data_.avatarUrl);
    p.restore();
}

bool ProfileHeader::tapAvatar() {
    if (!avatarTappable()) return false;
    // The navigator around this widget comes first and the application-wide one is the fallback;
    // with neither, nothing opens and the caller gets false.
    Navigator* nav = Navigator::of(this);
    if (!nav) nav = navigatorKey().navigator();
    if (!nav) return false;
    nav->push(fadeRoute(new render::AvatarViewerPage(data_.avatarUrl, heroTag())));
    return true;
}

void ProfileHeader::mouseMoveEvent(QMouseEvent* e) {
    const bool over = avatarTappable() && avatarRect().contains(e->position().toPoint());
    setCursor(over ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QWidget::mouseMoveEvent(e);
}

void ProfileHeader::mouseReleaseEvent(QMouseEvent* e) {
    // The whole bounding square counts, including the corners outside the circle. The release ends
    // here even when tapAvatar opens nothing.
    if (e->button() == Qt::LeftButton && avatarRect().contains(e->position().toPoint())) {
        tapAvatar();
        return;
    }
    QWidget::mouseReleaseEvent(e);
}

// --- ProfileActionBar -----------------------------------------------------

ProfileActionBar::ProfileActionBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ProfileActionBar"));
    setAttribute(Qt::WA_TranslucentBackground);
    fade_ = new QGraphicsOpacityEffect(this);
    // Starts switched off; place() turns the effect on while progress_ is below 1 and off again at
    // rest, where the bar is drawn directly.
    fade_->setEnabled(false);
    setGraphicsEffect(fade_);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(int(AppSpacing::s20()), int(AppSpacing::s16()), int(AppSpacing::s20()),
                            int(AppSpacing::s20()));
    button_ = new QPushButton(this);
    button_->setObjectName(QStringLiteral("actionButton"));
    button_->setMinimumHeight(int(scaledHeight(50)));
    button_->setCursor(Qt::PointingHandCursor);
    button_->setFont(TextStyle{16, 500}.font());
    // A layout inside the button itself keeps the busy mark centred whatever size the button gets.
    auto* inner = new QHBoxLayout(button_);
    inner->setContentsMargins(0, 0, 0, 0);
    busyMark_ = new BusyIndicator(button_);
    inner->addWidget(busyMark_, 0, Qt::AlignCenter);
    busyMark_->hide();
    row->addWidget(button_);
    // One button serves both actions, and the relation at the moment of the click decides which
    // signal goes out. refresh() also disables the button during a request, so the isSending_ test
    // is a second guard against a double request.
    connect(button_, &QPushButton::clicked, this, [this] {
        if (offersAddFriend()) {
            if (!isSending_) Q_EMIT addFriend();
        } else {
            Q_EMIT sendMessage();
        }
    });
    anim_.setDuration(kAnimationMs);
    anim_.setStartValue(0.0);
    anim_.setEndValue(1.0);
    connect(&anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        progress_ = v.toDouble();
        place();
    });
    // Needs button_ and busyMark_, which have no initial value in the class and are set only
    // above.
    refresh();
}

void ProfileActionBar::place() {
    // The bar slides up from one bar height below while fading in.
    const int dy = int(
        std::lround((1.0 - ui::easeOutCubic().valueForProgress(progress_)) * sizeHint().height()));
    // The slide is made by shifting the layout's margins, not by moving the widget. paintEvent
    // reads the shift back from the top margin, so the card and the button travel together.
    layout()->setContentsMargins(int(AppSpacing::s20()), int(AppSpacing::s16()) + dy,
                                 int(AppSpacing::s20()), int(AppSpacing::s20()) - dy);
    fade_->setOpacity(ui::easeOut().valueForProgress(progress_));
    fade_->setEnabled(progress_ < 1.0);
    update();
}

void ProfileActionBar::setState(bool isFriend, bool isOfficial, bool isSending) {
    // All three flags are stored before the single refresh, so the button never shows a mix of old
    // and new state. For a friend or an official account isSending has no visible effect, because
    // busy() also requires the add-friend case.
    isFriend_ = isFriend;
    isOfficial_ = isOfficial;
    isSending_ = isSending;
    refresh();
}

void ProfileActionBar::refresh() {
    const bool add = offersAddFriend();
    const bool busyNow = busy();
    const QColor blue = AppPalette::primaryBlue();
    button_->setEnabled(!busyNow);
    busyMark_->setVisible(busyNow);
    if (busyNow) {
        // Text and icon are cleared to leave the busy mark alone on the button; the accessible
        // name then has to be given explicitly, as there is no text to take it from.
        button_->setText(QString());
        button_->setIcon(QIcon());
        button_->setAccessibleName(QStringLiteral("正在发送"));
    } else {
        button_->setText(add ? QStringLiteral("添加好友") : QStringLiteral("发消息"));
        button_->setIcon(QIcon(ui::iconPixmap(add ? ui::glyph::personAdd : ui::glyph::chat,
                                              scaledSquare(20), Qt::white, devicePixelRatioF())));
        button_->setAccessibleName(button_->text());
    }
    QColor fill = blue;
    // Half opacity marks the disabled button. It reaches the sheet only through the HexArgb form
    // below, where it becomes the leading pair 80.
    if (busyNow) fill.setAlphaF(0.5);
    button_->setStyleSheet(
        QStringLiteral("QPushButton{background:%1;color:white;border:none;border-radius:%2px;}"
                       "QPushButton:focus{border:2px solid %3;}")
            .arg(fill.name(QColor::HexArgb))
            .arg(int(AppRadius::r14()))
            .arg(AppPalette::primaryBlueLight().name()));
}

void ProfileActionBar::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (started_) return;
    started_ = true;
    if (!Navigator::animationsEnabled()) {
        progress_ = 1.0;
        place();
        return;
    }
    // Puts the bar in its lowered, transparent starting position before the first tick; with the
    // effect still off it could flash at its resting place.
    place();
    anim_.start();
}

void ProfileActionBar::paintEvent(QPaintEvent*) {
    // The card behind the button, rounded at the top, moving with it.
    const int dy = layout()->contentsMargins().top() - int(AppSpacing::s16());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double r = AppRadius::r24();
    QPainterPath card;
    // The rectangle is made taller by one radius, so at rest its lower rounded corners begin at
    // the widget's bottom edge and are clipped, and only the top looks rounded.
    card.addRoundedRect(QRectF(0, dy, width(), height() + r), r, r);
    p.fillPath(card, paletteOf(this).card());
}

// --- Friend request dialog ------------------------------------------------

QCoro::Task<std::optional<QString>> showFriendRequestDialog(QWidget* context, int maxLength) {
    // The default text has to obey the limit too: a limit of 5 leaves "你好，我想", while 50 keeps all
    // 10 characters.
    auto* card = new FriendRequestCard(verificationDefault().left(maxLength), maxLength);
    auto* layer = new ui::ModalLayer(card);
    layer->setObjectName(QStringLiteral("FriendRequestLayer"));
    // A click beside the card does not close it, so typed text is not lost by a stray click.
    layer->setBarrierDismissible(false);
    layer->setEscapeDismissible(true);  // Escape is the cancel action
    // Shared by the slot and this coroutine. The text is copied out before the layer closes, so
    // the result does not depend on the card still existing when the wait ends.
    auto text = std::make_shared<QString>();
    QObject::connect(card, &FriendRequestCard::answered, layer, [layer, card, text](bool ok) {
        // A second answer, such as from a quick double click, finds the layer closed and is
        // ignored.
        if (layer->isClosed()) return;
        if (ok) *text = card->field()->toPlainText().trimmed();
        layer->close(ok);
    });
    QPointer<FriendRequestCard> alive(card);
    // The task starts running at once, up to its first suspension, so the focus can be set before
    // its result is awaited. The guarded pointer covers the card being deleted in that call.
    auto shown = ui::showModal(context, layer);
    if (alive) alive->field()->setFocus(Qt::PopupFocusReason);
    const QVariant result = co_await std::move(shown);
    // An invalid QVariant converts to false as well, so any close without a positive answer counts
    // as cancel. A confirmed empty text still comes back as a value.
    if (!result.toBool()) co_return std::nullopt;
    co_return *text;
}

// The parameters are taken by value so that the coroutine's frame owns them across the wait;
// references could dangle by then. setSending must hold a function, since calling an empty one
// throws.
QCoro::Task<std::optional<bool>> sendFriendRequestStep(QPointer<QWidget> page, FriendApi api,
                                                       QString userId, QString message,
                                                       std::function<void(bool)> setSending) {
    // A request for nobody is not sent.
    if (userId.isEmpty() || !page) co_return std::nullopt;
    setSending(true);
    const ApiResult result = co_await api.sendFriendRequest(userId, message);
    // The page can be destroyed during the request. This test has to come before setSending(false)
    // and the toast, as the callback may well reach into the page.
    if (!page) co_return std::nullopt;
    setSending(false);
    if (result.success) {
        showToast(page, QStringLiteral("好友请求已发送"), ui::AppToastType::success);
        co_return true;
    }
    showToast(page, result.message.isEmpty() ? QStringLiteral("发送失败") : result.message,
              ui::AppToastType::error);
    co_return false;
}

QCoro::Task<std::optional<bool>> requestFriendFromPage(QPointer<QWidget> page, FriendApi api,
                                                       int maxLength, QString userId,
                                                       std::function<void(bool)> setSending) {
    auto dialog = showFriendRequestDialog(page, maxLength);
    const std::optional<QString> message = co_await std::move(dialog);
    // Cancelling and losing the page end the same way, before setSending has been called. An empty
    // message passes, because only a missing value means cancel.
    if (!page || !message) co_return std::nullopt;
    // Every argument is a named local: this compiler mishandles temporaries
    // that live across the suspension of the awaited call.
    auto step = sendFriendRequestStep(page, api, userId, *message, std::move(setSending));
    std::optional<bool> sent = co_await std::move(step);
    co_return sent;
}

}  // namespace zelvora::contacts
