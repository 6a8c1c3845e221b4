/*
 * Shows one post as a card: author, text, media grid, location, action buttons, likes and
 * comments. The constructor builds the fixed widgets once, and setMoment then loads a post into
 * them, so one card can be reused for another post. It stores the post and callbacks, finds the
 * author's remark, and ends in rebuild, which copies that state into the widgets. Likes, replies
 * and deletions leave through the callbacks, while media taps open viewer pages directly. Remarks
 * come from a cache and a lookup function that the cards share, and a late answer is checked
 * against the author now shown.
 */
#include "moments/moment_item.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "moments/moment_item_parts.h"
#include "moments/moment_text.h"
#include "moments/moments_feed_keys.h"
#include "render/image_list_viewer_page.h"
#include "render/media_preview_page.h"
#include "render/viewer_video.h"
#include "ui/accessibility.h"
#include "ui/dialogs.h"
#include "ui/helpers.h"
#include "ui/network_image.h"
#include "ui/painters/animated_views.h"
#include "ui/painters/avatar_painter.h"
#include "ui/presentation.h"
#include "ui/tokens.h"

namespace zelvora::moments {
namespace {

// One lookup function serves every card. It is returned by reference so that setRemarkLookup can
// assign to it in place.
MomentItem::RemarkLookup& momentRemarkLookup() {
    static MomentItem::RemarkLookup lookup;
    return lookup;
}
// Counts the lookups actually started; a remark answered from the cache does not raise it.
int momentRemarkLookupCount = 0;

const QColor kMomentRed{0xEF, 0x44, 0x44};
const QColor kMomentGrey{0x8A, 0x8F, 0x99};
const QColor kMomentPopout{0x4C, 0x51, 0x54};

QLabel* momentPlainLabel(QWidget* parent, const char* name) {
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setTextFormat(Qt::PlainText);  // texts come from other users
    label->setWordWrap(true);
    return label;
}

QPushButton* momentFlatButton(QWidget* parent, const char* name) {
    auto* b = new QPushButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setFocusPolicy(Qt::StrongFocus);
    b->setAutoDefault(true);  // Enter presses it, as Space does
    return b;
}

// A style sheet costs a re-polish of the button: set only when it changes
// (cards are rebuilt on every scroll that recycles them).
void momentButtonColour(QPushButton* b, const QColor& c) {
    // The property remembers the colour last applied. On a new button it is unset and reads as an
    // invalid colour, which equals no valid one, so the first call does set the style.
    if (b->property("_momentColour").value<QColor>() == c) return;
    b->setProperty("_momentColour", c);
    b->setStyleSheet(QStringLiteral("QPushButton{color:%1;border:none;background:transparent;"
                                    "padding:2px 4px;text-align:left;}"
                                    "QPushButton:focus{outline:none;border:1px solid #0272FC;"
                                    "border-radius:4px;}")
                         .arg(c.name()));
}

}  // namespace

// Enter or Space on the author's avatar or name.
static bool isAuthorKey(const QKeyEvent* e) {
    // Auto-repeat is ignored, so a key held down opens the author's page once and not again with
    // each repeat.
    return !e->isAutoRepeat() && (ui::isEnterKey(e) || e->key() == Qt::Key_Space);
}

// The author's avatar; a tap raises onAvatarTap.
class MomentAvatar : public QWidget {
public:
    explicit MomentAvatar(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("momentAvatar"));
        setFixedSize(qRound(scaledWidth(44)), qRound(scaledWidth(44)));
        setAccessibleName(QStringLiteral("头像"));
        ui::repaintOnAvatarPictures(this);
    }
    void setPerson(const QString& name, const QString& url) {
        name_ = name;
        url_ = url;
        update();
    }
    // Empty when the author cannot be opened. Clicks then do nothing, and Enter and Space go on to
    // the base class like other keys.
    std::function<void()> onTap;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        ui::paintPersonAvatar(p, QRectF(rect()), scaledRadius(12), name_, url_);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton && onTap) onTap();
    }
    void keyPressEvent(QKeyEvent* e) override {
        if (onTap && isAuthorKey(e)) {
            onTap();
            return;
        }
        QWidget::keyPressEvent(e);
    }

private:
    QString name_;
    QString url_;
};

// Applies to all cards. A lookup already running keeps the copy it was started with, and an empty
// function leaves the cache as the only source of remarks.
void MomentItem::setRemarkLookup(RemarkLookup lookup) {
    momentRemarkLookup() = std::move(lookup);
}

int MomentItem::remarkLookups() {
    return momentRemarkLookupCount;
}

// Builds the parts that live as long as the card and connects them. Nothing here depends on a
// post: texts, visibility and comment rows are set later by rebuild. The button handlers read
// callbacks_ when they are clicked, so they need no new connections when setMoment replaces it.
MomentItem::MomentItem(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("momentItem"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Wrapped text and the grid make the height depend on the width, so the parent layout must ask
    // heightForWidth instead of trusting a fixed size hint.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    const int pad = qRound(scaledWidth(16));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(pad, pad, pad, pad);
    column_->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setSpacing(qRound(scaledWidth(12)));
    avatar_ = new MomentAvatar(this);
    header->addWidget(avatar_, 0, Qt::AlignTop);
    auto* names = new QVBoxLayout;
    names->setSpacing(qRound(scaledHeight(2)));
    name_ = momentPlainLabel(this, "momentName");
    name_->setStyleSheet(QStringLiteral("color:#0272FC;font-weight:500;"));
    names->addWidget(name_);
    // The author's avatar and name are the card's first stops (other users'
    // posts only): Enter or Space opens the author's page.
    name_->installEventFilter(this);
    markKeyboardFocus(avatar_, scaledRadius(12));
    markKeyboardFocus(name_, 4);
    auto* timeRow = new QHBoxLayout;
    time_ = momentPlainLabel(this, "momentTime");
    time_->setWordWrap(false);
    private_ = momentPlainLabel(this, "momentPrivate");
    private_->setWordWrap(false);
    private_->setText(QStringLiteral("🔒 仅自己可见"));
    for (QLabel* l : {time_, private_}) l->setStyleSheet(QStringLiteral("color:#8A8F99;"));
    timeRow->addWidget(time_);
    timeRow->addSpacing(qRound(scaledWidth(6)));
    timeRow->addWidget(private_);
    timeRow->addStretch();
    names->addLayout(timeRow);
    header->addLayout(names, 1);
    delete_ = momentFlatButton(this, "momentDelete");
    delete_->setText(QStringLiteral("删除"));
    delete_->setAccessibleName(QStringLiteral("删除动态"));
    momentButtonColour(delete_, kMomentRed);
    header->addWidget(delete_, 0, Qt::AlignTop);
    column_->addLayout(header);
    column_->addSpacing(qRound(scaledHeight(12)));

    text_ = momentPlainLabel(this, "momentText");
    text_->setTextInteractionFlags(Qt::NoTextInteraction);
    // The label takes ownership of the effect. The lambda connected below keeps a plain pointer to
    // it, so giving text_ another effect would leave that pointer dangling.
    auto* fade = new QGraphicsOpacityEffect(text_);
    fade->setOpacity(1.0);
    text_->setGraphicsEffect(fade);
    column_->addWidget(text_);
    toggle_ = momentFlatButton(this, "momentToggle");
    momentButtonColour(toggle_, AppPalette::primaryBlue());
    column_->addWidget(toggle_, 0, Qt::AlignLeft);
    textFade_ = new QVariantAnimation(this);
    textFade_->setDuration(kTextFadeMs);
    textFade_->setEasingCurve(QEasingCurve(QEasingCurve::BezierSpline));
    {
        QEasingCurve curve(QEasingCurve::BezierSpline);
        // The curve starts fast and slows down towards full opacity.
        curve.addCubicBezierSegment(QPointF(0.215, 0.61), QPointF(0.355, 1.0), QPointF(1, 1));
        textFade_->setEasingCurve(curve);
    }
    textFade_->setStartValue(0.0);
    textFade_->setEndValue(1.0);
    connect(textFade_, &QVariantAnimation::valueChanged, this,
            [fade](const QVariant& v) { fade->setOpacity(v.toDouble()); });
    connect(toggle_, &QPushButton::clicked, this, [this] { setExpanded(!expanded_); });

    grid_ = new MomentMediaGrid(this);
    grid_->onTap = [this](int index) { openMedia(index); };
    column_->addWidget(grid_);
    location_ = momentPlainLabel(this, "momentLocation");
    location_->setStyleSheet(QStringLiteral("color:#8A8F99;"));
    column_->addWidget(location_);
    column_->addSpacing(qRound(scaledHeight(12)));

    auto* actions = new QHBoxLayout;
    actions->setSpacing(0);
    like_ = momentFlatButton(this, "momentLike");
    comment_ = momentFlatButton(this, "momentComment");
    more_ = momentFlatButton(this, "momentMore");
    more_->setText(QStringLiteral("···"));
    more_->setAccessibleName(QStringLiteral("更多操作"));
    momentButtonColour(more_, kMomentGrey);
    actions->addWidget(like_);
    actions->addSpacing(qRound(scaledWidth(20)));
    actions->addWidget(comment_);
    actions->addStretch();
    actions->addWidget(more_);
    column_->addLayout(actions);
    connect(like_, &QPushButton::clicked, this, [this] {
        if (callbacks_.onLike) callbacks_.onLike();
    });
    connect(comment_, &QPushButton::clicked, this, [this] {
        if (callbacks_.onComment) callbacks_.onComment();
    });
    connect(more_, &QPushButton::clicked, this, &MomentItem::toggleMomentActions);
    connect(delete_, &QPushButton::clicked, this, [this] {
        if (callbacks_.onDelete) callbacks_.onDelete();
    });

    // The pop-out is a child of the card but is not added to column_. It therefore floats over the
    // content without changing the card's height, and resizeEvent has to place it by hand.
    popout_ = new QWidget(this);
    popout_->setObjectName(QStringLiteral("momentActions"));
    popout_->setAttribute(Qt::WA_StyledBackground);
    popout_->setStyleSheet(QStringLiteral(
        "#momentActions{background:#4C5154;border-radius:12px;}"
        "QPushButton{color:white;border:none;background:transparent;padding:10px 18px;}"
        "QPushButton:focus{border:1px solid white;border-radius:6px;}"));
    auto* popRow = new QHBoxLayout(popout_);
    popRow->setContentsMargins(0, 0, 0, 0);
    popRow->setSpacing(0);
    popLike_ = momentFlatButton(popout_, "momentPopLike");
    popComment_ = momentFlatButton(popout_, "momentPopComment");
    popComment_->setText(QStringLiteral("💬 评论"));
    auto* line = new QWidget(popout_);
    line->setFixedSize(1, 20);
    line->setStyleSheet(QStringLiteral("background:rgba(255,255,255,61);"));
    popRow->addWidget(popLike_);
    popRow->addWidget(line);
    popRow->addWidget(popComment_);
    popout_->hide();
    // Closing comes first and only starts the backward animation, so the pop-out is still
    // shrinking while the callback runs.
    connect(popLike_, &QPushButton::clicked, this, [this] {
        closeActions();
        if (callbacks_.onLike) callbacks_.onLike();
    });
    connect(popComment_, &QPushButton::clicked, this, [this] {
        closeActions();
        if (callbacks_.onComment) callbacks_.onComment();
    });
    popAnim_ = new QVariantAnimation(this);
    popAnim_->setDuration(kPopoutMs);
    {
        QEasingCurve curve(QEasingCurve::BezierSpline);
        // The second control point lies above 1, so the value overshoots 1.0 before it settles.
        // The pop-out briefly grows wider than its size hint, and resizeEvent allows for this.
        curve.addCubicBezierSegment(QPointF(0.175, 0.885), QPointF(0.32, 1.275), QPointF(1, 1));
        popAnim_->setEasingCurve(curve);
    }
    popAnim_->setStartValue(0.0);
    popAnim_->setEndValue(1.0);
    connect(popAnim_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant&) { resizeEvent(nullptr); });
    // The end of the forward run needs no work. Only when the backward run ends is the pop-out
    // really closed: until then actionsOpen_ stays true and the application filter stays
    // installed.
    connect(popAnim_, &QVariantAnimation::finished, this, [this] {
        if (popAnim_->direction() == QAbstractAnimation::Backward) {
            actionsOpen_ = false;
            popout_->hide();
            qApp->removeEventFilter(this);
        }
    });

    interactions_ = new QWidget(this);
    interactions_->setObjectName(QStringLiteral("momentInteractions"));
    interactions_->setAttribute(Qt::WA_StyledBackground);
    interactionsLayout_ = new QVBoxLayout(interactions_);
    const int ip = qRound(scaledWidth(10));
    interactionsLayout_->setContentsMargins(ip, ip, ip, ip);
    interactionsLayout_->setSpacing(0);
    auto* likesRow = new QHBoxLayout;
    likesHeart_ = new ui::LikeIcon(false, 14, interactions_);
    likers_ = momentPlainLabel(interactions_, "momentLikers");
    likers_->setStyleSheet(QStringLiteral("color:#0272FC;font-weight:500;"));
    likesRow->addWidget(likesHeart_, 0, Qt::AlignTop);
    likesRow->addWidget(likers_, 1);
    // The likes row must stay the first item of this layout, because rebuildInteractions keeps
    // index 0 and throws away everything after it.
    interactionsLayout_->addLayout(likesRow);
    column_->addSpacing(qRound(scaledHeight(12)));
    column_->addWidget(interactions_);
}

// Covers a card destroyed while its pop-out is open. Removing a filter that is not installed does
// nothing.
MomentItem::~MomentItem() {
    qApp->removeEventFilter(this);
}

// Without a user id no post counts as own, not even one whose author id is empty too.
bool MomentItem::isOwn() const {
    return !myUserId_.isEmpty() && moment_.userId == myUserId_;
}

bool MomentItem::likedByMe() const {
    if (myUserId_.isEmpty()) return false;
    for (const MomentLike& l : moment_.likes)
        if (l.userId == myUserId_) return true;
    return false;
}

// A comment may be deleted by its writer and by the author of the post. On A's post with a comment
// by B, both A and B may delete it, but C may not.
bool MomentItem::canDeleteComment(const MomentComment& comment) const {
    if (myUserId_.isEmpty()) return false;
    return comment.userId == myUserId_ || isOwn();
}

QString MomentItem::displayName() const {
    return remark_ ? *remark_ : moment_.userDisplayName;
}

// Two items fill one row and four make a 2 by 2 square. Every other count, a single item included,
// uses three columns.
int MomentItem::gridColumns(int n) {
    return n == 2 || n == 4 ? 2 : 3;
}

// The width is divided by 3 even for two columns, so cells keep nearly the same size in both
// grids; only the number of 4 px gaps differs. With a column width of 356 and a scale of 1, three
// columns give (356 - 96 - 8) / 3 = 84 and two give (356 - 96 - 4) / 3 = 85.3.
double MomentItem::gridCell(int columnWidth, int columns) {
    return (columnWidth - 96 * scaledWidth(1) - 4.0 * (columns - 1)) / 3;
}

// The picture viewer gets no videos, so its list can be shorter than the grid. viewerIndex must
// skip the same items, or a tap would open the wrong picture.
QStringList MomentItem::viewerUrls(const QList<MomentMedia>& medias) {
    QStringList urls;
    for (const MomentMedia& m : medias)
        if (m.type != QLatin1String("VIDEO")) urls.append(m.url);
    return urls;
}

// Turns a grid index into a position in viewerUrls by counting the non-video items before it. For
// picture, video, picture, index 2 gives 1. A video or an index outside the list gives 0.
int MomentItem::viewerIndex(const QList<MomentMedia>& medias, int index) {
    int position = 0;
    for (int i = 0; i < medias.size(); ++i) {
        if (i == index) return medias.at(i).type == QLatin1String("VIDEO") ? 0 : position;
        if (medias.at(i).type != QLatin1String("VIDEO")) ++position;
    }
    return 0;
}

void MomentItem::openMedia(int index) {
    // The index comes from the grid's tap handler and is checked against the current post before
    // it is used.
    if (index < 0 || index >= moment_.medias.size()) return;
    const MomentMedia& m = moment_.medias.at(index);
    if (m.type == QLatin1String("VIDEO")) {
        // Every post here came from the server; a local path in it names a
        // file of the author's computer, never one of ours to play or save.
        pushSlidePage(this, new render::MediaPreviewPage(m.url, false));
        return;
    }
    pushSlidePage(this, new render::ImageListViewerPage(viewerUrls(moment_.medias),
                                                        viewerIndex(moment_.medias, index)));
}

// Must run before the card shows anything useful, and may be called again with the same post, for
// instance with new likes, or with another one. moment_ is stored first because the steps after it
// read it, and rebuild comes last so that it sees the reset state and any cached remark.
void MomentItem::setMoment(const Moment& moment, const QString& myUserId,
                           MomentItemCallbacks callbacks) {
    const bool otherPost = moment.id != moment_.id;
    moment_ = moment;
    myUserId_ = myUserId;
    callbacks_ = std::move(callbacks);
    // The same post keeps its expanded text and its open pop-out through an update; a different
    // post starts collapsed and closed.
    if (otherPost) {
        expanded_ = false;
        if (actionsOpen_) {
            actionsOpen_ = false;
            // A stop in mid-run does not emit finished, so the clean-up done in that handler is
            // repeated here.
            popAnim_->stop();
            popout_->hide();
            qApp->removeEventFilter(this);
        }
    }
    // The remark belongs to the author, not the post. A card moved to another post by the same
    // author keeps its remark and starts no second lookup.
    if (remarkFor_ != moment.userId) {
        remark_.reset();
        remarkFor_ = moment.userId;
        resolvePeerRemark();
    }
    rebuild();
}

// Takes the remark from the cache if it can, otherwise starts the shared lookup and returns at
// once. Until the answer arrives the card shows the name that came with the post.
void MomentItem::resolvePeerRemark() {
    const QString userId = moment_.userId;
    if (userId.isEmpty()) return;
    // The outer optional tells whether the cache has an answer for this user; the value inside is
    // that answer.
    if (auto cached = momentRemarkCache().lookup(userId)) {
        remark_ = *cached;
        return;
    }
    if (!momentRemarkLookup()) return;
    ++momentRemarkLookupCount;
    QPointer<MomentItem> self(this);
    // The lambda captures nothing and takes its data as parameters on purpose. Parameters are
    // copied into the coroutine's frame, whereas captures would die with the temporary lambda at
    // the first suspension.
    [](QPointer<MomentItem> card, QString user, RemarkLookup lookup) -> QCoro::Task<void> {
        // Read before the wait, so that the comparison afterwards shows whether the cache has
        // moved to a new generation meanwhile.
        const quint64 generation = momentRemarkCache().generation();
        std::optional<QString> remark;
        try {
            remark = co_await lookup(user);
        } catch (...) {
            // A failed lookup is treated as no remark, so the post's own name stays, and the
            // exception does not escape into a task that nobody awaits.
            remark.reset();
        }
        // A session that ended meanwhile took its remarks with it.
        if (momentRemarkCache().generation() != generation) co_return;
        // Stored before the card is checked, because the answer is still useful to other cards
        // when this one is gone or has been reused.
        momentRemarkCache().store(user, remark);
        // The card may have been destroyed or given another author during the wait. If it asked
        // for A and now shows B, A's remark must not be put on it.
        if (!card || card->remarkFor_ != user) co_return;
        card->setRemark(remark);
    }(self, userId, momentRemarkLookup());
}

void MomentItem::setRemark(const std::optional<QString>& remark) {
    remark_ = remark;
    name_->setText(displayName());
    Q_EMIT remarkResolved(moment_.id, remark);
}

// Does nothing when the state is unchanged, so no signal is sent twice. setMoment resets expanded_
// directly instead, so reusing a card neither fades the text nor reports a change.
void MomentItem::setExpanded(bool expanded) {
    if (expanded_ == expanded) return;
    expanded_ = expanded;
    applyTextState();
    if (isVisible()) textFade_->start();
    Q_EMIT expandedChanged(moment_.id, expanded);
    Q_EMIT heightChanged();
}

// Collapsing only limits the label's height; the full text stays in it. The limit has to be lifted
// again in the other case, since a reused card may still carry it from the previous post.
void MomentItem::applyTextState() {
    // The length is in UTF-16 units, and a text of exactly kCollapseAbove units is still shown
    // whole.
    const bool longText = moment_.content.size() > kCollapseAbove;
    toggle_->setVisible(longText);
    toggle_->setText(expanded_ ? QStringLiteral("收起") : QStringLiteral("全文"));
    if (longText && !expanded_)
        text_->setMaximumHeight(QFontMetrics(text_->font()).lineSpacing() * kCollapsedLines);
    else
        text_->setMaximumHeight(QWIDGETSIZE_MAX);
}

// Copies the whole state into the widgets and sets both sides of each condition, because the
// previous post may have left a widget hidden, coloured or filled.
void MomentItem::rebuild() {
    avatar_->setPerson(displayName(), moment_.userAvatarUrl);
    avatar_->onTap = callbacks_.onAvatarTap;
    avatar_->setCursor(callbacks_.onAvatarTap ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // A click leaves the keyboard where it was.
    const Qt::FocusPolicy authorStop = callbacks_.onAvatarTap ? Qt::TabFocus : Qt::NoFocus;
    avatar_->setFocusPolicy(authorStop);
    name_->setFocusPolicy(authorStop);
    name_->setText(displayName());
    time_->setText(formatMomentTime(moment_.createdAt));
    // The mark appears only on the user's own private posts.
    private_->setVisible(isOwn() && moment_.visibilityType == QLatin1String("PRIVATE"));
    delete_->setVisible(isOwn() && callbacks_.onDelete);
    text_->setVisible(!moment_.content.isEmpty());
    text_->setText(moment_.content);
    applyTextState();
    grid_->setVisible(!moment_.medias.isEmpty());
    grid_->setMedias(moment_.medias);
    location_->setVisible(moment_.location.has_value());
    if (moment_.location) location_->setText(QStringLiteral("📍 ") + moment_.location->name);

    const bool liked = likedByMe();
    const int likes = int(moment_.likes.size());
    const int comments = int(moment_.comments.size());
    // A count of zero is replaced by the word for the action. Three likes with mine among them
    // read "♥ 3", and no likes read "♡ 赞".
    like_->setText((liked ? QStringLiteral("♥ ") : QStringLiteral("♡ ")) +
                   (likes ? QString::number(likes) : QStringLiteral("赞")));
    like_->setAccessibleName(liked ? QStringLiteral("取消赞") : QStringLiteral("赞"));
    momentButtonColour(like_, liked ? kMomentRed : kMomentGrey);
    comment_->setText(QStringLiteral("💬 ") +
                      (comments ? QString::number(comments) : QStringLiteral("评论")));
    comment_->setAccessibleName(QStringLiteral("评论"));
    momentButtonColour(comment_, kMomentGrey);
    popLike_->setText(liked ? QStringLiteral("♥ 取消") : QStringLiteral("♡ 赞"));
    rebuildInteractions();
    // Makes the parent layout ask for the height again; the signal after it tells listeners that
    // keep measured heights of their own.
    updateGeometry();
    Q_EMIT heightChanged();
}

void MomentItem::rebuildInteractions() {
    // Deletion is deferred because a rebuild may be started from a row's own callback, and that
    // row must survive until the call returns. The loop below can meet the same rows again, which
    // is harmless, since deleteLater may be called more than once.
    for (MomentCommentRow* row : std::as_const(rows_)) row->deleteLater();
    rows_.clear();
    // takeAt hands over the layout item but not its widget, so each is released separately.
    // Spacing items have no widget.
    while (interactionsLayout_->count() > 1) {
        QLayoutItem* item = interactionsLayout_->takeAt(1);
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    const bool hasLikes = !moment_.likes.isEmpty();
    const bool hasComments = !moment_.comments.isEmpty();
    interactions_->setVisible(hasLikes || hasComments);
    const QString panel = QStringLiteral("#momentInteractions{background:%1;border-radius:12px;}")
                              .arg(paletteOf(this).fillAlt().name());
    if (interactions_->styleSheet() != panel) interactions_->setStyleSheet(panel);
    likesHeart_->setLiked(likedByMe());
    likesHeart_->setVisible(hasLikes);
    likers_->setVisible(hasLikes);
    QStringList names;
    for (const MomentLike& l : moment_.likes) names.append(l.userDisplayName);
    likers_->setText(names.join(QStringLiteral(", ")));
    // The divider separates two blocks, so it is needed only when both are present.
    if (hasLikes && hasComments) {
        auto* divider = new QWidget(interactions_);
        divider->setFixedHeight(1);
        divider->setStyleSheet(
            QStringLiteral("background:%1;").arg(paletteOf(this).divider().name()));
        interactionsLayout_->addSpacing(4);
        interactionsLayout_->addWidget(divider);
        interactionsLayout_->addSpacing(4);
        // Shown now rather than by the layout's later event: the feed measures
        // the card right after this rebuild, and hidden rows measure nothing.
        divider->show();
    }
    // The handlers hold their own copy of the comment, since moment_ may be replaced while a row
    // still exists, but they read callbacks_ at the time of the tap.
    for (const MomentComment& c : moment_.comments) {
        auto* row = new MomentCommentRow(c, interactions_);
        row->onUserTap = [this](const QString& userId) {
            if (callbacks_.onUserTap) callbacks_.onUserTap(userId);
        };
        row->onReply = [this, c] {
            if (callbacks_.onReply) callbacks_.onReply(c);
        };
        row->onImageTap = [this, c] {
            // The picture's address is part of the comment's content and is split out at the tap;
            // without one the tap does nothing.
            if (auto url = splitCommentContent(c.content).imageUrl)
                pushSlidePage(this, new render::ImageListViewerPage(QStringList{*url}, 0));
        };
        // Left unset for a comment this user may not delete.
        if (canDeleteComment(c)) row->onDeleteAsk = [this, c] { askDeleteComment(c); };
        interactionsLayout_->addWidget(row);
        row->show();
        rows_.append(row);
    }
}

// Asks for confirmation before passing the comment to onDeleteComment; the card itself removes
// nothing. The coroutine owns its copy of the comment, and it stops if the card is destroyed or
// has no callback by the time the dialog is answered.
void MomentItem::askDeleteComment(const MomentComment& comment) {
    if (!canDeleteComment(comment)) return;
    QPointer<MomentItem> self(this);
    [](QPointer<MomentItem> card, MomentComment c) -> QCoro::Task<void> {
        const bool yes = co_await confirmDialog(
            card, QStringLiteral("删除评论"), QStringLiteral("确定要删除这条评论吗？"),
            QStringLiteral("删除"), QStringLiteral("取消"), true);
        if (!yes || !card || !card->callbacks_.onDeleteComment) co_return;
        card->callbacks_.onDeleteComment(c);
    }(self, comment);
}

// While the pop-out is closing, actionsOpen_ is still true, so another click lets it go on closing
// and does not reopen it.
void MomentItem::toggleMomentActions() {
    if (!actionsOpen_) {
        actionsOpen_ = true;
        popout_->show();
        popout_->raise();
        popAnim_->setDirection(QAbstractAnimation::Forward);
        popAnim_->start();
        // Presses outside the card go to other widgets, so only a filter on the application sees
        // them. It stays installed just while the pop-out is open, since it receives every event
        // of the program.
        qApp->installEventFilter(this);
        resizeEvent(nullptr);
        return;
    }
    closeActions();
}

void MomentItem::closeActions() {
    if (!actionsOpen_) return;
    // If the opening is still running, changing its direction is enough and the pop-out shrinks
    // from its present width. A finished animation has to be started again, and then runs from the
    // end back to zero.
    popAnim_->setDirection(QAbstractAnimation::Backward);
    if (popAnim_->state() != QAbstractAnimation::Running) popAnim_->start();
}

// Serves two installations: the lasting one on name_ for the keyboard, and the one on the
// application while the pop-out is open. With both active the application's runs first, and
// returning true there keeps a key from being handled twice.
bool MomentItem::eventFilter(QObject* watched, QEvent* event) {
    if (watched == name_ && event->type() == QEvent::KeyPress && callbacks_.onAvatarTap &&
        isAuthorKey(static_cast<QKeyEvent*>(event))) {
        // Called through a copy, because the callback may lead to setMoment, which would replace
        // the function while it is running.
        const auto open = callbacks_.onAvatarTap;
        open();
        return true;
    }
    // A press outside the open pop-out closes it and still reaches its target.
    if (actionsOpen_ && event->type() == QEvent::MouseButtonPress) {
        // The application filter also sees objects that are not widgets, such as windows; the cast
        // gives null for those and they are passed over.
        auto* w = qobject_cast<QWidget*>(watched);
        // more_ is left out because its click already goes to toggleMomentActions. If the press
        // closed the pop-out and the animation ended before the button was released, the click
        // would open it again.
        if (w && w != popout_ && !popout_->isAncestorOf(w) && w != more_) closeActions();
    }
    return false;
}

// Also called with null by the animation and by toggleMomentActions, just to place the pop-out
// again; the base class is told only about real resizes.
void MomentItem::resizeEvent(QResizeEvent* e) {
    if (e) QWidget::resizeEvent(e);
    if (!popout_->isVisible()) return;
    const QSize hint = popout_->sizeHint();
    const double t = popAnim_->currentValue().toDouble();
    // With a hint width of 200, a value of 0.5 gives 100 and the upper limit of 1.3 gives 260. The
    // minimum of 1 avoids an empty rectangle at the start.
    const int w = std::max(1, int(hint.width() * std::clamp(t, 0.0, 1.3)));
    const QRect anchor = more_->geometry();
    // The right edge stays 4 px left of more_, so the pop-out grows to the left. With more_ at x =
    // 300 and w = 100 it spans 196 to 296.
    popout_->setGeometry(anchor.left() - w - 4, anchor.center().y() - hint.height() / 2, w,
                         hint.height());
}

// Asks the layout directly, margins included, so the result follows which widgets are currently
// hidden or shown.
int MomentItem::heightForWidth(int width) const {
    return column_->totalHeightForWidth(width);
}

void MomentItem::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(paletteOf(this).card());
    // The half-pixel inset keeps the smoothed edge inside the widget, where it is not cut off.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), scaledRadius(16),
                      scaledRadius(16));
}

}  // namespace zelvora::moments
