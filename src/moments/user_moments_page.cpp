/*
 * Shows one user's posts as a paged list under a header with cover, name and avatar. The page
 * holds the data and the header only paints it, reading cover, name and empty state back from the
 * page, so a change of these has to be followed by a repaint. The constructor builds bar, header
 * and list, then starts two coroutines: one settles who is looking and loads the cover, the other
 * fetches page 0. Later pages are merged into the list already shown. After a network wait a
 * QPointer is checked before the page is touched, as it may be gone.
 */
#include "moments/user_moments_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "moments/moment_list_edits.h"
#include "moments/moment_service.h"
#include "moments/moments_list_page.h"
#include "net/media_utils.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "render/page_factories.h"
#include "sync/sync_service.h"
#include "ui/curves.h"
#include "ui/helpers.h"
#include "ui/modal_layer.h"
#include "ui/network_image.h"
#include "ui/painters/avatar_painter.h"
#include "ui/presentation.h"
#include "ui/toast.h"
#include "ui/tokens.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/page_bar.h"
#include "ui/widgets/pull_to_refresh_list.h"

namespace zelvora::moments {

namespace {

std::function<UserMomentsContext()>& userMomentsContextSource() {
    static std::function<UserMomentsContext()> source;
    return source;
}

const QString kUserMomentsTag = QStringLiteral("[MomentService]");

// Literals inside coroutine bodies are built by a plain call: GCC 12
// miscompiles QStringLiteral there.
QString userMomentsText(const char* utf8) {
    return QString::fromUtf8(utf8);
}

}  // namespace

void setUserMomentsContextSource(std::function<UserMomentsContext()> source) {
    userMomentsContextSource() = std::move(source);
}

UserMomentsContext currentUserMomentsContext() {
    const auto& source = userMomentsContextSource();
    return source ? source() : UserMomentsContext{};
}

// The cover with the name and avatar at its lower right, then the gap, then
// the empty text when there is nothing to show.
class UserMomentsHeader : public QWidget {
public:
    // Members are initialised in the order they are declared, so cover_ has to stay declared
    // before image_, which is taken from it.
    explicit UserMomentsHeader(UserMomentsPage* page)
        : QWidget(page),
          page_(page),
          cover_(new FadingCover(this, UserMomentsPage::kCoverFadeMs,
                                 [] {
                                     QEasingCurve curve(QEasingCurve::BezierSpline);
                                     curve.addCubicBezierSegment(
                                         QPointF(0.215, 0.61), QPointF(0.355, 1.0), QPointF(1, 1));
                                     return curve;
                                 }())),
          image_(cover_->image()) {
        setObjectName(QStringLiteral("userMomentsHeader"));
        ui::repaintOnAvatarPictures(this);
    }
    static int emptyBlock() { return 32 * 2 + 20; }
    int heightForWidth(int) const override {
        // Cover 220, 24 for the part of the avatar below it and a gap of 20 make 264; with the
        // empty text it is 348. paintEvent uses the same numbers, so both have to change together.
        const int base = UserMomentsPage::kCoverHeight + 24 + 20;
        return page_->showsEmptyText() ? base + emptyBlock() : base;
    }
    void refresh() {
        cover_->show(page_->coverUrl(), QSize(400, 400),
                     QSize(std::max(1, width()), UserMomentsPage::kCoverHeight));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const AppPalette palette = paletteOf(this);
        const QRectF cover(0, 0, width(), UserMomentsPage::kCoverHeight);
        const QColor plain = palette.isDark() ? QColor(0x3A, 0x3A, 0x3C) : QColor(0xE5, 0xE7, 0xEB);
        // The plain colour stands in for a missing picture and shows through while the picture
        // fades in.
        p.fillRect(cover, plain);
        if (page_->coverUrl() && !image_->pixmap().isNull()) {
            p.setOpacity(cover_->opacity());
            const QPixmap pm = image_->pixmap();
            // Fills the cover and cuts the overhang evenly. A picture of 800 x 800 on a cover of
            // 400 x 220 scales to 400 x 400, so sx and sy are 2; the part taken from the picture
            // starts at (0, 180) and measures 800 x 440.
            const QSize scaled =
                pm.size().scaled(cover.size().toSize(), Qt::KeepAspectRatioByExpanding);
            const double sx = double(pm.width()) / std::max(1, scaled.width());
            const double sy = double(pm.height()) / std::max(1, scaled.height());
            const QRectF source((scaled.width() - cover.width()) / 2 * sx,
                                (scaled.height() - cover.height()) / 2 * sy, cover.width() * sx,
                                cover.height() * sy);
            p.drawPixmap(cover, pm, source);
            p.setOpacity(1.0);
        }
        // The avatar reaches 24 below the cover, 16 from the right edge.
        const double side = UserMomentsPage::kAvatarSize;
        const QRectF avatar(width() - 16 - side, cover.bottom() + 24 - side, side, side);
        QColor glow = AppPalette::primaryBlue();
        glow.setAlphaF(0.2);
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(avatar.adjusted(-6, -6, 6, 6));
        ui::paintPersonAvatar(p, avatar, -1, page_->displayName(), page_->avatarUrl());
        p.setPen(QPen(AppPalette::primaryBlue(), 2.5));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(avatar);
        QFont f = font();
        f.setBold(true);
        f.setPixelSize(18);
        p.setFont(f);
        const double pad = 8;
        // For a width of 400: 324 - 12 - 16 - 16 = 280, so the name runs from x 24 to 304. A very
        // narrow header would give a negative width, held at 0.
        const double nameWidth = std::max(0.0, avatar.left() - 12 - 16 - 2 * pad);
        const QRectF nameBox(16 + pad, avatar.top(), nameWidth, side - 24);
        const QString name =
            p.fontMetrics().elidedText(page_->displayName(), Qt::ElideRight, int(nameWidth));
        if (!name.isEmpty()) {
            // A dark plate under the name keeps white text readable on a
            // light or busy cover.
            const double textWidth = p.fontMetrics().horizontalAdvance(name);
            const double plateHeight = p.fontMetrics().height() + 6;
            // The text is right-aligned, so the plate is measured back from the right edge: a name
            // 100 wide in a box ending at 304 gets a plate from 196 to 312, 8 beyond the text on
            // either side.
            const QRectF plate(nameBox.right() - textWidth - pad,
                               nameBox.center().y() - plateHeight / 2, textWidth + 2 * pad,
                               plateHeight);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 0, 140));
            p.drawRoundedRect(plate, plateHeight / 2, plateHeight / 2);
        }
        p.setPen(QColor(0, 0, 0, 110));
        p.drawText(nameBox.translated(1, 1), Qt::AlignRight | Qt::AlignVCenter, name);
        p.setPen(Qt::white);
        p.drawText(nameBox, Qt::AlignRight | Qt::AlignVCenter, name);
        if (page_->showsEmptyText()) {
            QFont t = font();
            p.setFont(t);
            p.setPen(palette.textSecondary());
            // Starts at y 296 and ends at 316, which leaves 32 below it in the height of 348 given
            // by heightForWidth.
            p.drawText(QRectF(0, cover.bottom() + 24 + 20 + 32, width(), 20), Qt::AlignCenter,
                       QStringLiteral("暂无动态或已被设为不可见"));
        }
    }

private:
    UserMomentsPage* page_;
    FadingCover* cover_;
    ui::NetworkImage* image_;
};

// The gradient bar with the back mark and the user's name.
class UserMomentsBar : public QWidget {
public:
    UserMomentsBar(const QString& name, QWidget* parent) : QWidget(parent) {
        setFixedHeight(ui::PageBar::barHeight());
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(qRound(scaledWidth(8)), 0, qRound(scaledWidth(12)), 0);
        back = ui::backButton(this, Qt::white);
        back->setObjectName(QStringLiteral("userMomentsBack"));
        auto* title = new QLabel(name, this);
        title->setObjectName(QStringLiteral("userMomentsTitle"));
        // QLabel would otherwise guess the format and render a name containing tags as rich text.
        title->setTextFormat(Qt::PlainText);
        title->setAlignment(Qt::AlignCenter);
        title->setFont(textStyle34Semibold().font());
        title->setStyleSheet(QStringLiteral("color:white;"));
        auto* spacer = new QWidget(this);
        spacer->setFixedSize(40, 40);
        row->addWidget(back);
        row->addWidget(title, 1);
        row->addWidget(spacer);
    }
    QAbstractButton* back = nullptr;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QLinearGradient g(rect().topLeft(), rect().bottomRight());
        g.setColorAt(0, AppPalette::primaryBlue());
        g.setColorAt(1, QColor(0x5B, 0x9B, 0xFF));
        p.fillRect(rect(), g);
    }
};

UserMomentsPage::UserMomentsPage(QString userId, QString displayName, QString avatarUrl,
                                 UserMomentsContext context, QWidget* parent)
    : MomentsListPage(context.service, parent),
      ctx_(context),
      userId_(std::move(userId)),
      displayName_(std::move(displayName)),
      avatarUrl_(std::move(avatarUrl)) {
    setObjectName(QStringLiteral("UserMomentsPage"));
    setAccessibleName(displayName_);
    // The base was given the context's service; its pointer is taken back so that both use the
    // same one.
    ctx_.service = service_;
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* bar = new UserMomentsBar(displayName_, this);
    back_ = bar->back;
    connect(back_, &QAbstractButton::clicked, this, [this] { closePage(this); });
    outer->addWidget(bar);
    header_ = new UserMomentsHeader(this);
    outer->addWidget(buildList(header_), 1);
    // A QCoro task runs at once up to its first wait and goes on after its handle is dropped. Bar,
    // header and list therefore have to be built before these two calls; with an empty userId the
    // refresh even finishes inside the constructor.
    [[maybe_unused]] auto init = initUserMomentsPage();
    [[maybe_unused]] auto first = refreshUserMoments();
}

UserMomentsPage::~UserMomentsPage() = default;

bool UserMomentsPage::showsEmptyText() const {
    // isLoading_ starts as true, which keeps the empty text away until the first answer or
    // failure.
    return moments_.isEmpty() && !isLoading_;
}

void UserMomentsPage::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    header_->refresh();
}

void UserMomentsPage::momentsReplaced() {
    header_->update();
}

// Settles the viewer's id and name, then loads the cover. The session's name wins over the stored
// one, and that over "Me"; an empty name counts as absent and leaves the previous choice in place.
QCoro::Task<void> UserMomentsPage::initUserMomentsPage() {
    QPointer<UserMomentsPage> self(this);
    std::optional<QString> myId;
    QString name = userMomentsText("Me");
    if (ctx_.prefs) {
        myId = ctx_.prefs->getString(userMomentsText("userId"));
        const QString stored =
            ctx_.prefs->getString(userMomentsText("displayName")).value_or(QString());
        if (!stored.isEmpty()) name = stored;
    }
    if (ctx_.sync && ctx_.sync->currentUser()) {
        const QString current =
            ctx_.sync->currentUser()->value(userMomentsText("displayName")).toString();
        if (!current.isEmpty()) name = current;
    }
    if (myId) {
        myUserId_ = *myId;
        myDisplayName_ = name;
        view_->reload();
    }
    co_await loadUserMomentsCover();
}

QCoro::Task<void> UserMomentsPage::loadUserMomentsCover() {
    // Without an id there is nobody to ask about.
    if (userId_.isEmpty()) co_return;
    QPointer<UserMomentsPage> self(this);
    ++running_;
    const std::optional<QString> cover = co_await ctx_.service->getMyCoverUrl(userId_);
    // running_ belongs to the page, so it is counted down only while the page exists.
    if (!self) co_return;
    --running_;
    coverUrl_ = cover;
    header_->refresh();
    Q_EMIT coverChanged();
}

QCoro::Task<void> UserMomentsPage::refreshUserMoments() {
    QPointer<UserMomentsPage> self(this);
    page_ = 0;
    if (userId_.isEmpty()) {
        // Has to fall before showMoments, as the header's height and its empty text depend on it.
        isLoading_ = false;
        showMoments({});
        refreshController()->refreshCompleted();
        refreshController()->loadNoData();
        co_return;
    }
    ++running_;
    const auto answer = co_await ctx_.service->fetchUserMoments(userId_, 0);
    if (!self) co_return;
    --running_;
    if (!answer) {
        logLine(kUserMomentsTag, answer.error());
        isLoading_ = false;
        // Posts already shown stay. If there are none, the empty text is due now that isLoading_
        // is false, so the header is repainted.
        header_->update();
        view_->reload();
        refreshController()->refreshFailed();
        co_return;
    }
    isLoading_ = false;
    showMoments(*answer);
    refreshController()->refreshCompleted();
    // A full page suggests there are more; a shorter one is the last. If the posts end exactly
    // with a full page, the next load gets an empty answer and stops there.
    if (answer->size() >= MomentService::kPageSize) {
        refreshController()->resetNoData();
        refreshController()->loadComplete();
    } else {
        refreshController()->loadNoData();
    }
}

QCoro::Task<void> UserMomentsPage::loadMoreUserMoments() {
    if (userId_.isEmpty()) {
        refreshController()->loadNoData();
        co_return;
    }
    QPointer<UserMomentsPage> self(this);
    ++page_;
    // Kept because page_ can change during the wait: if page 3 was asked for and a refresh sets
    // page_ to 0, a failure of page 3 must not count it down to -1.
    const int asked = page_;
    ++running_;
    const auto answer = co_await ctx_.service->fetchUserMoments(userId_, asked);
    if (!self) co_return;
    --running_;
    if (!answer) {
        // The next pull asks for the same page again.
        if (page_ == asked) --page_;
        refreshController()->loadFailed();
        co_return;
    }
    if (answer->isEmpty()) {
        refreshController()->loadNoData();
        co_return;
    }
    // Posts pushed down by newer ones come again: each shows once.
    QSet<QString> known;
    for (const Moment& m : std::as_const(moments_)) known.insert(m.id);
    QList<Moment> all = moments_;
    for (const Moment& m : *answer)
        if (!known.contains(m.id)) {
            // Also catches an id that comes twice in one answer: with posts 9, 8, 7 shown, an
            // answer of 7, 6, 6 makes the list 9, 8, 7, 6.
            known.insert(m.id);
            all.append(m);
        }
    showMoments(std::move(all));
    // Unlike in refreshUserMoments, a short page is not taken as the end; an empty one is.
    refreshController()->loadComplete();
}

// The id is taken by value, since a reference could dangle once the coroutine waits. Only an
// answer of false reloads the list from the server; an absent answer changes nothing here.
QCoro::Task<void> UserMomentsPage::toggleUserMomentLike(QString momentId) {
    QPointer<UserMomentsPage> self(this);
    const std::optional<bool> ok = co_await sendOwnLikeToggle(momentId);
    if (self && ok && !*ok) co_await refreshUserMoments();
}

void UserMomentsPage::openUserMomentCommentBar(const QString& momentId,
                                               std::optional<MomentComment> replyTo) {
    openCommentBarFor(momentId, std::move(replyTo));
}

void UserMomentsPage::addUserMomentComment(const QString& momentId, const QString& content,
                                           std::optional<MomentComment> replyTo) {
    addLocalComment(momentId, content, std::move(replyTo));
}

QCoro::Task<void> UserMomentsPage::deleteUserMomentComment(QString momentId,
                                                           MomentComment comment) {
    QPointer<UserMomentsPage> self(this);
    const std::optional<bool> ok = co_await sendCommentRemoval(momentId, comment);
    if (!self || !ok) co_return;
    // False means the removal failed. The toast comes first because the refresh has to wait for
    // the network.
    if (!*ok) {
        showToast(this, QStringLiteral("删除评论失败"), ui::AppToastType::error);
        co_await refreshUserMoments();
    }
}

}  // namespace zelvora::moments
