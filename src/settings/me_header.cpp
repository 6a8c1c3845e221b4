/*
 * Shows the user's avatar, name and ID over a blue gradient with waves. Stored preferences fill
 * the fields first, so something can appear before the sync service has a user; refreshMyHeader
 * then overlays that user's values, now and on each currentUserChanged, and rebuild copies the
 * fields into the widgets. Children are positioned by hand in placeChildren, which runs on a
 * resize and on a text scale change. The last user object is kept because the profile editor is
 * opened from it.
 */
#include "settings/me_header.h"

#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "platform/preferences.h"
#include "render/avatar_viewer_page.h"
#include "settings/edit_profile_page.h"
#include "settings/round_avatar.h"
#include "settings/settings_rows.h"
#include "sync/sync_service.h"
#include "ui/font_scale_settings.h"
#include "ui/icons/icon_set.h"
#include "ui/navigator.h"
#include "ui/tokens.h"
#include "ui/widgets/icon_button.h"

namespace zelvora::settings {
namespace {
constexpr double kMeHeaderHeight = 700;
constexpr double kMeAvatarSize = 172;

// nullopt means the key gave no usable text, which lets refreshMyHeader keep the old field. An
// empty string is still a value, and a number such as 1001 becomes "1001".
std::optional<QString> textOf(const QJsonObject& map, const char* key) {
    const QJsonValue v = map.value(QLatin1String(key));
    if (v.isString()) return v.toString();
    if (v.isDouble()) return QString::number(v.toInteger());
    return std::nullopt;
}
}  // namespace

void paintMeHeaderWaves(QPainter& p, const QSizeF& size) {
    // Each wave: the left edge, two quadratic curves (control, end) and the
    // right edge, in shares of the width (x) and height (y), and its opacity.
    struct Wave {
        double left, c1x, c1y, e1x, e1y, c2x, c2y, right, opacity;
    };
    const Wave waves[] = {{0.60, 0.25, 0.50, 0.50, 0.65, 0.75, 0.80, 0.70, 0.08},
                          {0.75, 0.35, 0.65, 0.60, 0.80, 0.85, 0.95, 0.85, 0.05}};
    const double w = size.width();
    const double h = size.height();
    p.setPen(Qt::NoPen);
    for (const Wave& v : waves) {
        QPainterPath path;
        // For a 400 by 300 area the first wave starts at y 180, passes through (200, 195) and ends
        // at (400, 210). The lines after the curves close the shape along the bottom, so
        // everything below the crest is filled, and where both waves overlap the white adds up.
        path.moveTo(0, h * v.left);
        path.quadTo(w * v.c1x, h * v.c1y, w * v.e1x, h * v.e1y);
        path.quadTo(w * v.c2x, h * v.c2y, w, h * v.right);
        path.lineTo(w, h);
        path.lineTo(0, h);
        path.closeSubpath();
        p.setBrush(QColor(255, 255, 255, qRound(255 * v.opacity)));
        p.drawPath(path);
    }
}

MeHeader::MeHeader(sync::SyncService& sync, Preferences& prefs, QWidget* parent)
    : QWidget(parent), sync_(&sync), prefs_(prefs) {
    setObjectName(QStringLiteral("MeHeader"));
    gear_ = new ui::IconButton(QStringLiteral("编辑资料"), this);
    gear_->setObjectName(QStringLiteral("gear"));
    gear_->setBackground(QColor(255, 255, 255, qRound(255 * 0.25)));
    gear_->setIcon(QIcon(ui::iconPixmap(ui::glyph::gear, 22, Qt::white, devicePixelRatioF())));
    gear_->setToolTip(QStringLiteral("编辑资料"));
    gear_->setIconSize(QSize(22, 22));
    gear_->setFixedSize(40, 40);
    gear_->setFocusPolicy(Qt::StrongFocus);
    connect(gear_, &QAbstractButton::clicked, this, &MeHeader::openEditor);

    RoundAvatar::Rings rings;
    rings.outer = AppPalette::primaryBlue();
    rings.outerWidth = 3;
    rings.inner = QColor(0xFB, 0xBF, 0x24);
    rings.innerWidth = 2;
    rings.glow = true;
    // Half the scaled size, but at least 72: a scaled 172 gives 86, while 130 would give 65 and is
    // raised to 72.
    avatar_ = new RoundAvatar(std::max(72, int(scaledSquare(kMeAvatarSize) / 2)), rings, this);
    avatar_->setObjectName(QStringLiteral("avatar"));
    avatar_->setAccessibleName(QStringLiteral("头像"));
    // openAvatar passes the same "avatar" string to the viewer page, so change the two together.
    avatar_->setProperty("heroTag", QStringLiteral("avatar"));
    avatar_->setCursor(Qt::PointingHandCursor);
    avatar_->setFocusPolicy(Qt::StrongFocus);
    connect(avatar_, &QAbstractButton::clicked, this, &MeHeader::openAvatar);

    name_ = new QLabel(this);
    name_->setObjectName(QStringLiteral("name"));
    name_->setTextFormat(Qt::PlainText);
    name_->setAlignment(Qt::AlignCenter);
    // Sizes carry the app's text scale, as every text style does: the root
    // view rescales them from there when the scale changes.
    const double textScale = FontScaleSettings::instance().value();
    QFont nameFont = font();
    // The minimum of 14 applies before the text scale, so a small scale can still go below it: 14
    // · 0.85 = 11.9 gives 12. The outer max keeps the size positive, which setPixelSize requires.
    nameFont.setPixelSize(std::max(1, qRound(std::max(14, int(scaledFont(40) / 2)) * textScale)));
    nameFont.setWeight(QFont::Medium);
    name_->setFont(nameFont);
    name_->setStyleSheet(QStringLiteral("color: white;"));
    id_ = new QLabel(this);
    id_->setObjectName(QStringLiteral("id"));
    id_->setTextFormat(Qt::PlainText);
    id_->setAlignment(Qt::AlignCenter);
    QFont idFont = font();
    idFont.setPixelSize(std::max(1, qRound(std::max(11, int(scaledFont(28) / 2)) * textScale)));
    id_->setFont(idFont);
    id_->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 204);"));

    setFixedHeight(std::max(280, scaledHeightPx(kMeHeaderHeight) / 2));
    connect(&sync, &sync::SyncService::currentUserChanged, this, &MeHeader::refreshMyHeader);
    // The name and ID lines take their new heights (the root view has set
    // their fonts by then: it listens from start-up on).
    connect(&FontScaleSettings::instance(), &FontScaleSettings::valueChanged, this,
            &MeHeader::placeChildren);
    // Runs last because it writes to the avatar and both labels.
    loadMeHeader();
}

// The height here is a hint; setFixedHeight in the constructor decides what a layout gives, so
// changing this alone does not resize the header.
QSize MeHeader::sizeHint() const {
    return {scaledWidthPx(750), std::max(260, scaledHeightPx(kMeHeaderHeight) / 2)};
}

// The stored "userId" stands in only when there is no stored "username". The first rebuild is
// unconditional, so fields without a value show the loading text even if no user is known yet.
void MeHeader::loadMeHeader() {
    displayName_ = prefs_.getString(QStringLiteral("displayName"));
    username_ = prefs_.getString(QStringLiteral("username"));
    if (!username_) username_ = prefs_.getString(QStringLiteral("userId"));
    avatarUrl_ = prefs_.getString(QStringLiteral("avatarUrl"));
    rebuild();
    refreshMyHeader();
}

void MeHeader::refreshMyHeader() {
    if (!sync_) return;
    const std::optional<QJsonObject> user = sync_->currentUser();
    if (!user) return;
    bool changed = false;
    // Absent values are skipped, so a user object lacking a key never clears what is already
    // shown.
    const auto take = [&changed](std::optional<QString>& field, std::optional<QString> value) {
        if (value && value != field) {
            field = std::move(value);
            changed = true;
        }
    };
    take(displayName_, textOf(*user, "displayName"));
    take(username_, textOf(*user, "username"));
    take(avatarUrl_, textOf(*user, "avatarUrl"));
    // The object is compared as well as the fields: if only some other key changed, the new object
    // must still be stored for openEditor. The first user also gets past this check, even when it
    // matches the preferences.
    if (!changed && lastUserMap_ == user) return;
    lastUserMap_ = user;
    rebuild();
}

// No new layout is needed here: both labels span the header's width and centre their text. The
// avatar gets an empty name rather than the loading text while the name is unknown.
void MeHeader::rebuild() {
    ++rebuilds_;
    const QString loading = QStringLiteral("加载中...");
    name_->setText(displayName_.value_or(loading));
    id_->setText(QStringLiteral("ID: ") + username_.value_or(loading));
    avatar_->setUrl(avatarUrl_.value_or(QString()));
    avatar_->setName(displayName_.value_or(QString()));
    avatar_->setAccessibleName(QStringLiteral("头像 ") + displayName_.value_or(QString()));
}

void MeHeader::openEditor() {
    // Stored preferences are not enough to open the editor; a user object must have arrived. The
    // page is created after the navigator is found, so none is left without a place to go.
    if (!lastUserMap_ || !sync_) return;
    Navigator* nav = Navigator::of(this);
    if (!nav) return;
    nav->push(slideUpRoute(new EditProfilePage(*lastUserMap_, false, *sync_)));
}

void MeHeader::openAvatar() {
    const QString url = avatarUrl_.value_or(QString());
    if (url.isEmpty()) return;
    if (Navigator* nav = Navigator::of(this))
        nav->push(fadeRoute(new render::AvatarViewerPage(url, QStringLiteral("avatar"))));
}

void MeHeader::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    placeChildren();
}

// Stacks upwards from the bottom margin, since each line's height depends on its font. With height
// 350, a margin of 40 and heights of 20, 28 and 86, the ID is at 290, the name at 290 - 6 - 28 =
// 256 and the avatar at 256 - 14 - 86 = 156. If large text pushes the avatar up, it stops 8 px
// from the top.
void MeHeader::placeChildren() {
    const int top = 24;
    gear_->move(width() - gear_->width() - int(AppSpacing::s16()), top);
    const int bottom = height() - std::max(24, scaledHeightPx(80) / 2);
    const int idH = id_->sizeHint().height();
    const int nameH = name_->sizeHint().height();
    const int idY = bottom - idH;
    const int nameY = idY - 6 - nameH;
    const int avatarY = nameY - 14 - avatar_->height();
    id_->setGeometry(16, idY, width() - 32, idH);
    name_->setGeometry(16, nameY, width() - 32, nameH);
    avatar_->move((width() - avatar_->width()) / 2, std::max(8, avatarY));
}

void MeHeader::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The gradient runs from corner to corner, so its angle follows the widget's proportions.
    QLinearGradient gradient(QPointF(0, 0), QPointF(width(), height()));
    gradient.setColorAt(0.0, QColor(0x02, 0x72, 0xFC));
    gradient.setColorAt(0.5, QColor(0x58, 0xA6, 0xFF));
    gradient.setColorAt(1.0, QColor(0x7D, 0xC4, 0xFF));
    p.fillRect(rect(), gradient);
    paintMeHeaderWaves(p, QSizeF(size()));
}

}  // namespace zelvora::settings
