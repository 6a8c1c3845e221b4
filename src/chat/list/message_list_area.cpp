/*
 * Shows the messages as a bottom-up list in which index 0 is the newest row and offset 0 is the
 * bottom end. Model and state signals adjust per-row heights, keys and revision marks, and then
 * relayout() measures the rows in view, gives each a bubble widget, and either shifts or repaints
 * the viewport. Heights of rows not yet seen are estimates, so an anchor row is held in place
 * while real heights replace them. The "about to change" signals must reach onAboutToChange()
 * before the list changes, since the anchor is read from the old rows. Separators, the divider and
 * the load-more header are painted on the viewport beneath the bubbles.
 */
#include "chat/list/message_list_area.h"

#include <QFontMetrics>
#include <QHashFunctions>
#include <QJsonDocument>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>

#include "chat/list/row_rules.h"
#include "messaging/chat_message_model.h"
#include "messaging/chat_message_state.h"
#include "messaging/chat_scroll_controller.h"
#include "messaging/media_items.h"
#include "platform/clock.h"
#include "render/message_bubble.h"
#include "ui/tokens.h"
#include "ui/widgets/thin_scroll_bar.h"

namespace zelvora::chat {
namespace {

using messaging::ChatMessageState;

QColor separatorGrey(bool dark) {
    return dark ? QColor(110, 118, 129) : QColor(153, 151, 165);
}

QColor accentBlue() {
    return QColor(2, 114, 252);
}

// Shared by separatorHeight(), dividerHeight() and paintViewport(), so the room reserved for a
// label fits the font it is painted in.
TextStyle smallStyle() {
    return TextStyle{11, 500};
}

int padX() {
    return qRound(scaledWidth(16));
}

int padY() {
    return qRound(scaledHeight(12));
}

}  // namespace

MessageListArea::MessageListArea(ChatMessageState& state, render::BubbleHost& host, QWidget* parent)
    : QAbstractScrollArea(parent), state_(state), host_(host) {
    setObjectName(QStringLiteral("MessageListArea"));
    setAccessibleName(QStringLiteral("消息列表"));
    setFrameShape(QFrame::NoFrame);
    ui::useThinScrollBars(this);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Opaque, so that a scroll can move its pixels instead of painting anew.
    viewport()->setAutoFillBackground(true);
    QPalette pal = viewport()->palette();
    pal.setColor(QPalette::Window, paletteOf(this).background());
    viewport()->setPalette(pal);
    verticalScrollBar()->setSingleStep(40);

    // The bar counts from the top while offsets count from the bottom, hence the subtraction.
    // syncingBar_ marks changes made by syncScrollBar(), which must not come back as user
    // scrolling.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (syncingBar_) return;
        setOffset(maxOffset() - value);
    });

    connect(&anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        if (!animTarget_) return;
        // The target is asked for again at each step, since rows measured on the way change the
        // geometry. From 100 to 500, half way is 300; if the target has grown to 600 by then, the
        // step goes to 350.
        const double t = v.toDouble();
        setOffset(animStart_ + (animTarget_() - animStart_) * t);
    });
    connect(&anim_, &QVariantAnimation::finished, this, [this] {
        if (!animTarget_) return;
        // Rows measured by the last step may have moved the target.
        for (int i = 0; i < 3 && !qFuzzyCompare(animTarget_() + 1, offset_ + 1); ++i)
            setOffset(animTarget_());
        animTarget_ = nullptr;
    });

    spinner_.setStartValue(0.0);
    spinner_.setEndValue(360.0);
    spinner_.setDuration(900);
    spinner_.setLoopCount(-1);
    connect(&spinner_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        spinnerAngle_ = v.toDouble();
        // Repaints just the header strip on each tick, and nothing while the header is out of
        // view.
        if (const QRect r = headerRect(); !r.isEmpty()) viewport()->update(r);
    });

    auto* model = state_.model();
    connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this,
            &MessageListArea::onAboutToChange);
    connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            &MessageListArea::onAboutToChange);
    connect(model, &QAbstractItemModel::rowsAboutToBeMoved, this,
            &MessageListArea::onAboutToChange);
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this,
            &MessageListArea::onAboutToChange);
    connect(model, &QAbstractItemModel::layoutAboutToBeChanged, this,
            &MessageListArea::onAboutToChange);
    connect(model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { onRowsInserted(first, last); });
    connect(model, &QAbstractItemModel::rowsRemoved, this,
            [this](const QModelIndex&, int first, int last) { onRowsRemoved(first, last); });
    connect(model, &QAbstractItemModel::rowsMoved, this,
            [this](const QModelIndex&, int from, int, const QModelIndex&, int to) {
                // Qt gives the destination as a row number from before the move. Moving row 2 to 5
                // takes it out first, so it ends at 4; moving up needs no correction.
                onRowsMoved(from, to > from ? to - 1 : to);
            });
    connect(
        model, &QAbstractItemModel::dataChanged, this,
        [this](const QModelIndex& a, const QModelIndex& b) { onDataChanged(a.row(), b.row()); });
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        rebuildHeights();
        relayout();
    });
    connect(model, &QAbstractItemModel::layoutChanged, this, [this] {
        rebuildHeights();
        relayout();
    });

    connect(&state_, &ChatMessageState::changed, this, [this] {
        updateContext();
        relayout();
    });
    // A new list version changes rows (they arrive as model changes) and
    // perhaps the media of the viewer; the other inputs come with `changed`.
    connect(&state_, &ChatMessageState::listVersionChanged, this, [this] {
        // The media list is rebuilt on each version but compared first, so mediaEpoch_ moves, and
        // media bubbles get new inputs, only when the media really differ.
        render::MediaList media = messaging::buildConversationMediaItems(state_.messages());
        if (media != media_) {
            media_ = std::move(media);
            ++mediaEpoch_;
        }
        relayout();
    });
    if (auto conv = state_.conversation()) {
        connect(conv.data(), &messaging::ChatConversation::changed, this, [this] {
            updateContext();
            relayout();
        });
    }

    // No layout is made here; the first comes with a resize or a change signal, once the viewport
    // has a real size.
    rebuildHeights();
    media_ = messaging::buildConversationMediaItems(state_.messages());
    updateContext();
}

MessageListArea::~MessageListArea() = default;

void MessageListArea::setScrollController(messaging::ChatScrollController* scroll) {
    scroll_ = scroll;
}

// The set is kept by pointer, not copied, and nothing watches it: it must outlive its use here,
// and a change in it needs another call to this method or refreshInputs(). A null set means
// nothing is selected.
void MessageListArea::setMultiSelect(bool on, const QSet<QString>* selectedIds) {
    multiSelect_ = on;
    selectedIds_ = selectedIds;
    ++epoch_;
    relayout();
}

// --- geometry ------------------------------------------------------------------------

int MessageListArea::separatorHeight() {
    // Two outer margins of s10 and two chip paddings of s4 around one text line. paintViewport()
    // places the chip by the same numbers, so both have to change together.
    const QFontMetrics fm(smallStyle().font());
    return qRound(AppSpacing::s10() * 2 + AppSpacing::s4() * 2) + fm.height();
}

int MessageListArea::dividerHeight() {
    const QFontMetrics fm(smallStyle().font());
    return qRound(AppSpacing::s8() * 2) + fm.height();
}

int MessageListArea::headerHeight() {
    // The 20 is the diameter of the spinner ring drawn in paintViewport().
    return qRound(scaledHeight(16) * 2) + 20;
}

int MessageListArea::bubbleWidth() const {
    return std::max(1, viewport()->width() - 2 * padX());
}

// Forgets all measurements and starts again from estimates. Positions survive only through the
// anchor that relayout() applies afterwards.
void MessageListArea::rebuildHeights() {
    const int n = state_.messages().size();
    heights_.fill(kRowEstimatePx, n);
    measured_.fill(false, n);
    keys_.resize(n);
    for (int i = 0; i < n; ++i) keys_[i] = rowKey(state_.messages().at(i));
    prefixDirty_ = true;
}

// Builds the running sums lazily. bottoms_[i] is the distance from the content's bottom end to the
// bottom of row i, and one extra entry holds the top of the oldest row. With padding 12 and
// heights 100 and 50 it becomes 12, 112, 162. Whoever writes heights_ must set prefixDirty_, or a
// list of the same length keeps stale sums.
void MessageListArea::ensurePrefix() const {
    if (!prefixDirty_ && bottoms_.size() == heights_.size() + 1) return;
    bottoms_.resize(heights_.size() + 1);
    qint64 at = padY();
    for (int i = 0; i < heights_.size(); ++i) {
        bottoms_[i] = at;
        at += heights_[i];
    }
    bottoms_[heights_.size()] = at;
    prefixDirty_ = false;
}

// The last sum already includes the bottom padding, so only the header and the top padding are
// added: 162 + 12 = 174 in the example of ensurePrefix() without a header.
double MessageListArea::contentHeight() const {
    ensurePrefix();
    const bool header = state_.hasMore() && !heights_.isEmpty();
    return double(bottoms_.last()) + (header ? headerHeight() : 0) + padY();
}

double MessageListArea::maxOffset() const {
    return std::max(0.0, contentHeight() - viewport()->height());
}

// Binary search over the row tops. With sums 12, 112, 162 an offset of 111 gives row 0 and 112
// gives row 1. Past the last row, or in an empty list, it returns the row count, which callers
// must check before indexing.
int MessageListArea::firstVisibleIndex(double offset) const {
    ensurePrefix();
    // The first row whose top lies above the bottom edge.
    const auto it = std::upper_bound(bottoms_.cbegin() + 1, bottoms_.cend(), qint64(offset));
    return int(it - (bottoms_.cbegin() + 1));
}

// The offset that puts the row's middle in the middle of the viewport, as far as the ends allow.
// An unknown index gives the present offset, so scrolling there moves nothing. For rows not yet
// measured the result rests on estimates.
double MessageListArea::centringOffset(int index) const {
    ensurePrefix();
    if (index < 0 || index >= heights_.size()) return offset_;
    const double centre = double(bottoms_[index]) + heights_[index] / 2.0;
    return std::clamp(centre - viewport()->height() / 2.0, 0.0, maxOffset());
}

int MessageListArea::indexOfId(const QString& messageId) const {
    const auto& list = state_.messages();
    for (int i = 0; i < list.size(); ++i)
        if (list.at(i).id == messageId) return i;
    return -1;
}

int MessageListArea::indexOfSeq(qint64 seqId) const {
    const auto& list = state_.messages();
    for (int i = 0; i < list.size(); ++i)
        if (list.at(i).seqId == seqId) return i;
    return -1;
}

// Tries the hint first and scans the list only when that misses; pass -1 when there is no guess.
int MessageListArea::indexOfKey(const QString& key, int hint) const {
    const auto& list = state_.messages();
    if (hint >= 0 && hint < list.size() && rowKey(list.at(hint)) == key) return hint;
    for (int i = 0; i < list.size(); ++i)
        if (rowKey(list.at(i)) == key) return i;
    return -1;
}

bool MessageListArea::isBuilt(int index) const {
    return std::any_of(rows_.cbegin(), rows_.cend(),
                       [index](const Row& r) { return r.index == index && r.bubble; });
}

int MessageListArea::bubbleCount() const {
    return live_.size() + spare_.size();
}

int MessageListArea::measuredRowCount() const {
    return int(std::count(measured_.cbegin(), measured_.cend(), true));
}

// The strip directly above the oldest row in viewport coordinates, or an empty rectangle when
// there are no older messages or the strip is out of view.
QRect MessageListArea::headerRect() const {
    if (!state_.hasMore() || heights_.isEmpty()) return {};
    ensurePrefix();
    const int h = headerHeight();
    const int top = int(viewport()->height() - (bottoms_.last() + h) + qRound(offset_));
    const QRect r(0, top, viewport()->width(), h);
    return r.intersects(viewport()->rect()) ? r : QRect();
}

bool MessageListArea::headerShowsSpinner() const {
    return state_.isLoadingMore();
}

// --- scrolling ------------------------------------------------------------------------

void MessageListArea::setOffset(double offset) {
    // Out-of-range requests end at the nearest end of the list.
    const double clamped = std::clamp(offset, 0.0, maxOffset());
    if (qFuzzyCompare(clamped + 1, offset_ + 1)) {
        syncScrollBar();
        return;
    }
    offset_ = clamped;
    // The layout may correct offset_ again once real heights are known, so the controller and the
    // signal get the value left afterwards, not the one asked for.
    relayout();
    tellController();
    Q_EMIT offsetChanged(offset_);
}

void MessageListArea::animateOffset(double target, int durationMs, const QEasingCurve& curve) {
    animateOffset([target] { return target; }, durationMs, curve);
}

void MessageListArea::animateOffset(std::function<double()> target, int durationMs,
                                    const QEasingCurve& curve) {
    // Stopping comes before the new target is stored, so the old run cannot step towards it.
    // stop() does not emit finished(), so the closing correction belongs only to runs that reach
    // their end.
    anim_.stop();
    animStart_ = offset_;
    animTarget_ = std::move(target);
    anim_.setStartValue(0.0);
    anim_.setEndValue(1.0);
    // QVariantAnimation refuses negative durations, so anything below 1 ms becomes 1.
    anim_.setDuration(std::max(1, durationMs));
    anim_.setEasingCurve(curve);
    anim_.start();
}

void MessageListArea::stopAnimation() {
    anim_.stop();
}

void MessageListArea::tellController() {
    if (scroll_) scroll_->setPosition(offset_, maxOffset());
}

// A list too short to scroll never reports a move at its far end, so the
// state would never page and the load-more header would stay for good: after
// a layout that leaves the far end within reach, the list asks for older
// messages itself (the server's short answer then ends the paging).
void MessageListArea::queueReachCheck() {
    if (reachCheckQueued_ || !state_.hasMore() || state_.isLoadingMore() || heights_.isEmpty())
        return;
    // Several layouts in one turn of the event loop share a single check. It runs after relayout()
    // has returned, because asking for older messages may change the model.
    reachCheckQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        reachCheckQueued_ = false;
        checkFarEndInReach();
    });
}

void MessageListArea::checkFarEndInReach() {
    // A hidden list does not page; showEvent() queues the check again.
    if (!isVisible() || viewport()->height() <= 0 || heights_.isEmpty()) return;
    if (offset_ >= maxOffset() - ChatMessageState::kLoadOlderMarginPx) state_.maybeLoadOlder();
}

void MessageListArea::syncScrollBar() {
    const double max = maxOffset();
    // The flag covers setRange() as well, since shrinking the range can change the value and emit
    // valueChanged. With a maximum of 740, offset 0 puts the bar at 740, its bottom end, and
    // offset 740 puts it at 0.
    syncingBar_ = true;
    QScrollBar* bar = verticalScrollBar();
    bar->setRange(0, qRound(max));
    bar->setPageStep(std::max(1, viewport()->height()));
    bar->setValue(qRound(max - offset_));
    syncingBar_ = false;
}

void MessageListArea::scrollContentsBy(int, int) {
    // Positions come from relayout(); the scroll bar only reports.
}

void MessageListArea::wheelEvent(QWheelEvent* e) {
    // The user's wheel takes over from a running scroll animation, which would otherwise pull the
    // list back at its next step.
    anim_.stop();
    const double before = offset_;
    QAbstractScrollArea::wheelEvent(e);
    // A wheel turn at either end moves nothing, yet it is the user reaching
    // for more: the state hears it as a scroll (older pages, divider).
    if (qFuzzyCompare(before + 1, offset_ + 1)) tellController();
}

void MessageListArea::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    // A new width can change each row's height. The old heights stay as estimates until their rows
    // come into view again.
    std::fill(measured_.begin(), measured_.end(), false);
    relayout();
}

void MessageListArea::showEvent(QShowEvent* e) {
    QAbstractScrollArea::showEvent(e);
    // Laid out while the skeleton stood in front: look at the far end now.
    queueReachCheck();
}

// --- model changes ------------------------------------------------------------------------

std::optional<MessageListArea::Anchor> MessageListArea::anchorNow() const {
    if (heights_.isEmpty()) return std::nullopt;
    Anchor a;
    a.atNewest = offset_ <= 0.5;
    const int i = firstVisibleIndex(offset_);
    if (i >= heights_.size()) return a;
    a.key = rowKey(state_.messages().at(i));
    a.bottomY = viewport()->height() - double(bottoms_[i]) + offset_;
    return a;
}

void MessageListArea::onAboutToChange() {
    // The first anchor wins: if several changes arrive before a layout, only the earliest was
    // taken while rows and geometry still matched.
    if (!pending_) pending_ = anchorNow();
}

// Makes room in the three per-row lists so that indexes match the model again. If the user has
// scrolled up 60 px and a newer row counted as 30 px arrives, the anchor makes the next layout use
// offset 90 and the text being read stays still.
void MessageListArea::onRowsInserted(int first, int last) {
    const int count = last - first + 1;
    heights_.insert(first, count, kRowEstimatePx);
    measured_.insert(first, count, false);
    keys_.insert(first, count, QString());
    for (int i = first; i <= last && i < state_.messages().size(); ++i)
        keys_[i] = rowKey(state_.messages().at(i));
    // The row next to the inserted ones may gain or lose its separator or
    // the divider.
    if (last + 1 < measured_.size()) measured_[last + 1] = false;
    if (first > 0) measured_[first - 1] = false;
    prefixDirty_ = true;
    relayout();
}

void MessageListArea::onRowsRemoved(int first, int last) {
    heights_.remove(first, last - first + 1);
    measured_.remove(first, last - first + 1);
    keys_.remove(first, last - first + 1);
    // After the removal, index first is the older neighbour that moved up and first - 1 the newer
    // one; both may now need another separator or divider.
    if (first < measured_.size()) measured_[first] = false;
    if (first > 0 && first - 1 < measured_.size()) measured_[first - 1] = false;
    prefixDirty_ = true;
    relayout();
}

void MessageListArea::onRowsMoved(int from, int to) {
    // Indexes that do not fit the present lists cannot be moved, so everything is measured afresh.
    if (from < 0 || from >= heights_.size() || to < 0 || to >= heights_.size()) {
        rebuildHeights();
    } else {
        heights_.move(from, to);
        measured_.move(from, to);
        keys_.move(from, to);
        // Both the place left and the place taken get new neighbours, so the rows around each are
        // marked as not measured.
        for (int i : {from - 1, from, from + 1, to - 1, to, to + 1})
            if (i >= 0 && i < measured_.size()) measured_[i] = false;
    }
    prefixDirty_ = true;
    relayout();
}

void MessageListArea::onDataChanged(int first, int last) {
    const auto& list = state_.messages();
    for (int i = std::max(0, first); i <= last && i < list.size(); ++i) {
        const QString key = rowKey(list.at(i));
        // A record confirmed in place may come back under another key (the
        // server's id instead of the client's): its bubble stays with it, so
        // it can show the step from sending to sent.
        if (i < keys_.size() && keys_[i] != key) {
            // If the new key already has a bubble, the old entry stays where it is and relayout()
            // lets it go as a row no longer shown.
            if (auto it = live_.find(keys_[i]); it != live_.end() && !live_.contains(key)) {
                const Live live = *it;
                live_.erase(it);
                live_.insert(key, live);
            }
            keys_[i] = key;
        }
        // The new revision differs from the one the bubble last took, which makes relayout() hand
        // it fresh inputs. The old height stays as the estimate until then.
        revisions_.insert(key, nextRevision_++);
        measured_[i] = false;
    }
    relayout();
}

// Collects what all rows share and reduces it to one signature; epoch_ moves only when the
// signature changes, so an unrelated notification does not refill the bubbles. Selection and media
// are not part of it: setMultiSelect() and mediaEpoch_ cover those. A new shared value read by
// inputsFor() must be added here too.
void MessageListArea::updateContext() {
    const auto conv = state_.conversation();
    const QVariantMap values = conv ? conv->values() : QVariantMap();
    conversation_ = QJsonObject::fromVariantMap(values);
    conversationType_ = values.value(QStringLiteral("type")).toInt();
    pinnedIds_ = pinnedIdSet(state_.pinnedMessages());

    // Everything a row's inputs read besides its record.
    size_t sig = qHash(state_.readSeqId());
    sig = qHashMulti(sig, state_.highlightedMessageId().value_or(QStringLiteral("\x01")),
                     state_.isAdmin(), state_.isOwner(), state_.addFriendMode(),
                     state_.myUserId().value_or(QString()), conversationType_);
    // Sets and hashes iterate in no fixed order, so their entries are combined with XOR, which
    // gives the same result in any order.
    for (const QString& id : std::as_const(pinnedIds_)) sig ^= qHash(id);
    const auto& readMap = state_.groupReadMap();
    for (auto it = readMap.cbegin(); it != readMap.cend(); ++it)
        sig ^= qHashMulti(0, it.key(), it.value());
    sig = qHashMulti(sig, QJsonDocument(conversation_).toJson(QJsonDocument::Compact));
    if (sig != contextSig_) {
        contextSig_ = sig;
        ++epoch_;
    }
    if (state_.isLoadingMore() && state_.hasMore()) {
        if (spinner_.state() != QAbstractAnimation::Running) spinner_.start();
    } else {
        spinner_.stop();
    }
}

void MessageListArea::refreshInputs() {
    updateContext();
    // Raised whatever the signature says, so the visible rows are refilled even for a change that
    // the signature does not cover.
    ++epoch_;
    relayout();
}

// --- rows ---------------------------------------------------------------------------------

render::BubbleInputs MessageListArea::inputsFor(int index) const {
    const store::Message& m = state_.messages().at(index);
    const bool isGroup = conversationType_ == 1;
    render::BubbleInputs in;
    in.message = bubbleRecord(m);
    in.conversation = conversation_;
    in.peerReadSeqId = state_.readSeqId();
    in.isHighlighted = state_.highlightedMessageId() && *state_.highlightedMessageId() == m.id;
    in.isGroup = isGroup;
    in.groupReadCount = groupReadCount(m, isGroup, state_.groupReadMap(), state_.myUserId());
    in.currentUserId = state_.myUserId();
    // relayout() compares the media epoch for the same two content types; a type added here must
    // be added there, or its bubbles keep an old list.
    if (m.contentType == 1 || m.contentType == 3) in.mediaList = media_;
    in.selectionMode = multiSelect_;
    in.isSelected = selectedIds_ && selectedIds_->contains(m.id);
    in.canPin = mayPin(m, conversationType_, state_.isAdmin());
    in.pinnedMessageIds = pinnedIds_;
    in.addFriendMode = int(state_.addFriendMode());
    in.isOwner = state_.isOwner();
    in.isAdmin = state_.isAdmin();
    return in;
}

// Returns the key's own bubble, else a spare one, else a new one. The row's entry starts with
// fresh marks, so those of the bubble's former row are not taken for its own.
render::MessageBubble* MessageListArea::bubbleFor(const QString& key) {
    if (auto it = live_.find(key); it != live_.end()) return it->bubble;
    render::MessageBubble* b = nullptr;
    if (!spare_.isEmpty()) {
        b = spare_.takeLast();
    } else {
        b = new render::MessageBubble(render::BubbleInputs{}, &host_, viewport());
        // A new child stacks on top: the overlays (the jump button) must stay
        // above the rows, or a click on them lands on the row beneath.
        for (QWidget* overlay : std::as_const(overlays_))
            if (overlay) overlay->raise();
        connect(b, &render::MessageBubble::heightChanged, this, [this, b] {
            // During a layout the height is read directly. At other times the bubble's row is
            // looked up by its present key, since a recycled bubble serves another row than the
            // one it was made for.
            if (inLayout_) return;
            for (auto it = live_.cbegin(); it != live_.cend(); ++it) {
                if (it->bubble != b) continue;
                const int i = indexOfKey(it.key(), -1);
                if (i >= 0) measured_[i] = false;
                relayout();
                return;
            }
        });
    }
    live_.insert(key, Live{b});
    return b;
}

void MessageListArea::releaseBubble(render::MessageBubble* bubble) {
    bubble->hide();
    const auto& in = bubble->inputs();
    if (spare_.size() >= kSparePool || in.isHighlighted || in.isSelected) {
        // A recycled bubble would fade from this row's fill into the next's.
        bubble->deleteLater();
        return;
    }
    spare_.append(bubble);
}

// Brings offset, bubbles and painting in line with the list. It measures the visible rows until
// their heights settle, sorts out bubbles no longer needed, computes pixel positions, and then
// chooses between shifting the viewport, leaving it alone and repainting it. The order matters:
// positions need settled heights, and the shift must come before bubbles get their new geometry.
void MessageListArea::relayout() {
    // Resizing a bubble or giving it inputs can emit signals that lead back here; the running
    // layout picks up the new heights itself.
    if (inLayout_) return;
    inLayout_ = true;
    const auto& list = state_.messages();
    if (heights_.size() != list.size()) rebuildHeights();

    const int H = viewport()->height();
    const int W = bubbleWidth();
    const qint64 now = Clock::current().nowMs();
    const auto divider = state_.unreadDividerSeqId();
    // After a model change the anchor comes from the old rows; for a plain scroll it is taken now,
    // at the new offset.
    std::optional<Anchor> anchor = pending_ ? pending_ : anchorNow();
    pending_.reset();

    QHash<QString, Live> previous;
    // Rows claim their bubbles back from previous one by one; whatever is left there at the end
    // has no row on screen.
    previous.swap(live_);
    QVector<Row> rows;

    // Measure the rows on screen until the visible range settles: a
    // measured row may pull more rows into view.
    for (int pass = 0; pass < 4; ++pass) {
        ensurePrefix();
        if (anchor && !list.isEmpty()) {
            if (anchor->atNewest) {
                offset_ = 0;
            } else if (!anchor->key.isEmpty()) {
                const int a = indexOfKey(anchor->key, firstVisibleIndex(offset_));
                // The anchor's equation solved for the offset: the row's lower edge returns to
                // bottomY. With H 100, bottomY 148 and a new sum of 42 the offset is 90. If the
                // row is gone, the offset stays as it was.
                if (a >= 0) offset_ = anchor->bottomY - H + double(bottoms_[a]);
            }
        }
        offset_ = std::clamp(offset_, 0.0, maxOffset());
        bool changed = false;
        rows.clear();
        for (int i = firstVisibleIndex(offset_); i < list.size(); ++i) {
            // Rows above the top edge are not built.
            if (H - double(bottoms_[i]) + offset_ <= 0) break;
            const store::Message& m = list.at(i);
            const store::Message* older = i + 1 < list.size() ? &list.at(i + 1) : nullptr;
            Row row;
            row.index = i;
            row.key = rowKey(m);
            row.messageId = m.id;
            row.separator = dateSeparatorLabel(m, older, now);
            row.divider = showsNewMessagesDivider(m, older, divider);

            Live live;
            // Three cases: a bubble from the last layout, one already claimed in an earlier pass,
            // or a row that had none and gets one.
            if (auto it = previous.find(row.key); it != previous.end()) {
                live = *it;
                previous.erase(it);
                live_.insert(row.key, live);
            } else if (auto it2 = live_.find(row.key); it2 != live_.end()) {
                live = *it2;
            } else {
                bubbleFor(row.key);
                live = live_.value(row.key);
            }
            const quint64 rev = revisions_.value(row.key, 0);
            const bool media = m.contentType == 1 || m.contentType == 3;
            // Inputs are rebuilt only when the record, the shared context, the width or the media
            // list moved on since the bubble last took them, so plain scrolling leaves filled
            // bubbles alone.
            if (live.revision != rev || live.epoch != epoch_ || live.width != W ||
                (media && live.mediaEpoch != mediaEpoch_)) {
                live.bubble->resize(W, live.bubble->height());
                live.bubble->setInputs(inputsFor(i));
                live.revision = rev;
                live.epoch = epoch_;
                live.mediaEpoch = mediaEpoch_;
                live.width = W;
                live_.insert(row.key, live);
            }
            const int bubbleH = live.bubble->heightForWidth(W);
            const int h = bubbleH + (row.separator ? separatorHeight() : 0) +
                          (row.divider ? dividerHeight() : 0);
            // The stored height includes separator and divider. A difference shifts all older
            // rows, so the sums are rebuilt and another pass checks which rows are now in view.
            if (heights_[i] != h) {
                heights_[i] = h;
                prefixDirty_ = true;
                changed = true;
            }
            measured_[i] = true;
            row.bubble = live.bubble;
            rows.append(row);
        }
        if (!changed) break;
    }

    // Rows that fell out of view during the passes go back to the pool.
    QSet<QString> shown;
    for (const Row& row : rows) shown.insert(row.key);
    for (auto it = live_.begin(); it != live_.end();) {
        if (shown.contains(it.key())) {
            ++it;
            continue;
        }
        previous.insert(it.key(), *it);
        it = live_.erase(it);
    }
    // A bubble under the user's hand (keyboard focus, its menu open) keeps
    // its row off screen until it is let go, instead of turning into
    // another row under the user.
    for (auto it = previous.begin(); it != previous.end();) {
        render::MessageBubble* b = it->bubble;
        const bool held = b->hasFocus() || (b->menu() && b->menu()->isVisible());
        if (!held) {
            ++it;
            continue;
        }
        // Parked far above the viewport rather than hidden, because Qt takes the keyboard focus
        // away from a widget that is hidden.
        b->move(b->x(), -b->height() - 10'000);
        live_.insert(it.key(), *it);
        it = previous.erase(it);
    }

    // Final positions, on whole pixels of the offset so that a move is an
    // exact shift of what is on screen.
    ensurePrefix();
    const int paintOffset = qRound(offset_);
    for (Row& row : rows) {
        const int i = row.index;
        // Turns the bottom-up sums into a top coordinate. With H 600, sum 112, height 50 and
        // offset 20 the row starts at 600 - 162 + 20 = 458.
        const int top = int(H - (bottoms_[i] + heights_[i]) + paintOffset);
        row.rect = QRect(0, top, viewport()->width(), heights_[i]);
        const int bubbleTop =
            top + (row.separator ? separatorHeight() : 0) + (row.divider ? dividerHeight() : 0);
        row.bubbleRect = QRect(padX(), bubbleTop, W, row.bubble->heightForWidth(W));
    }
    const int delta = paintOffset - paintedOffset_;
    const QRect header = headerRect();
    // A pure move (every row that stays shifted by the same amount, nothing
    // else changed) moves the pixels already on screen and paints only what
    // comes into view, as item views do.
    bool pureMove = delta != 0 && lastHeader_ == (lastHeader_.isEmpty() || header.isEmpty()
                                                      ? lastHeader_
                                                      : header.translated(0, -delta));
    // The header must be in view both before and after the move, or neither time; when it enters
    // or leaves, the viewport is repainted.
    if (pureMove && header.isEmpty() != lastHeader_.isEmpty()) pureMove = false;
    for (const Row& row : rows) {
        if (!pureMove) break;
        const auto it = lastRows_.constFind(row.key);
        // A row that was not on screen before has nothing to compare and does not spoil the move.
        if (it == lastRows_.cend()) continue;
        pureMove = it->rect.translated(0, delta) == row.rect && it->separator == row.separator &&
                   it->divider == row.divider;
    }
    // Nothing moved at all (a notification that changed no row): the
    // bubbles repaint themselves where their inputs changed.
    bool unchanged = delta == 0 && header == lastHeader_ && rows.size() == lastRows_.size();
    for (const Row& row : rows) {
        if (!unchanged) break;
        const auto it = lastRows_.constFind(row.key);
        unchanged = it != lastRows_.cend() && it->rect == row.rect &&
                    it->separator == row.separator && it->divider == row.divider;
    }
    // QWidget::scroll() moves the child widgets along with the pixels, so it runs before
    // setGeometry(); afterwards bubbles that were already in view usually stand in their place and
    // are not touched.
    if (pureMove) viewport()->scroll(0, delta);
    for (Row& row : rows) {
        // A screen reader reads the painted separator and divider with the
        // bubble below them.
        QStringList above;
        if (row.separator) above << *row.separator;
        if (row.divider) above << QStringLiteral("以下为新消息");
        const QString description = above.join(QLatin1Char(' '));
        if (row.bubble->accessibleDescription() != description)
            row.bubble->setAccessibleDescription(description);
        if (row.bubble->geometry() != row.bubbleRect) row.bubble->setGeometry(row.bubbleRect);
        if (!row.bubble->isVisible()) row.bubble->show();
    }
    for (auto it = previous.cbegin(); it != previous.cend(); ++it) {
        if (live_.contains(it.key())) continue;
        releaseBubble(it->bubble);
    }
    if (pureMove) {
        // The overlays were carried along by the scroll too; this puts them back so they stay
        // fixed over the list.
        for (QWidget* overlay : std::as_const(overlays_))
            if (overlay) overlay->move(overlay->pos() - QPoint(0, delta));
    }
    // Keeps what is now on screen as the basis for the next comparison.
    lastRows_.clear();
    for (const Row& row : rows) lastRows_.insert(row.key, row);
    lastHeader_ = header;
    paintedOffset_ = paintOffset;
    rows_ = std::move(rows);
    keepReadingOrder();
    inLayout_ = false;
    syncScrollBar();
    if (!pureMove && !unchanged) viewport()->update();
    queueReachCheck();
}

// Makes the order of the viewport's children follow the screen from top to bottom. rows_ runs the
// other way, newest first, hence the sort.
void MessageListArea::keepReadingOrder() {
    // Bubbles are made as rows come into view, at either end of the list;
    // a new child goes last among the children whatever its place.
    QList<const Row*> shown;
    for (const Row& row : rows_) shown.append(&row);
    std::sort(shown.begin(), shown.end(),
              [](const Row* a, const Row* b) { return a->bubbleRect.top() < b->bubbleRect.top(); });
    QList<QObject*> wanted;
    for (const Row* row : shown) wanted.append(row->bubble);
    QList<QObject*> now;
    for (QObject* child : viewport()->children())
        if (wanted.contains(child)) now.append(child);
    if (now == wanted) return;
    // raise() puts a child last, so raising the bubbles from top to bottom leaves them in exactly
    // that order. The overlays follow, so they stay above the rows. An order that already fits
    // returns earlier without restacking.
    for (QObject* bubble : wanted) static_cast<QWidget*>(bubble)->raise();
    for (QWidget* overlay : std::as_const(overlays_))
        if (overlay) overlay->raise();
}

void MessageListArea::addOverlay(QWidget* overlay) {
    // Setting a parent hides a widget in Qt, so the caller has to show the overlay afterwards.
    overlay->setParent(viewport());
    overlays_.append(overlay);
}

// --- painting and input -------------------------------------------------------------------

bool MessageListArea::viewportEvent(QEvent* e) {
    switch (e->type()) {
        case QEvent::Paint: {
            QPainter p(viewport());
            paintViewport(p, static_cast<QPaintEvent*>(e)->rect());
            return true;
        }
        case QEvent::MouseButtonPress:
            // Presses that a bubble or overlay accepts do not arrive here, so this signals the
            // space around them; the event still goes on to the base class.
            Q_EMIT emptyAreaPressed();
            break;
        default:
            break;
    }
    return QAbstractScrollArea::viewportEvent(e);
}

// Paints what belongs to the list itself; the bubbles are child widgets and paint themselves.
// Within a row the separator comes first, then the divider, then the bubble, in the order
// relayout() reserves room for them.
void MessageListArea::paintViewport(QPainter& p, const QRect& clip) {
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = paletteOf(this).isDark();
    const QColor grey = separatorGrey(dark);
    const QFont font = smallStyle().font();
    const QFontMetrics fm(font);
    p.setFont(font);
    for (const Row& row : rows_) {
        if (!row.rect.intersects(clip)) continue;
        int y = row.rect.top();
        if (row.separator) {
            const int textW = fm.horizontalAdvance(*row.separator);
            const double chipW = textW + AppSpacing::s12() * 2;
            const double chipH = fm.height() + AppSpacing::s4() * 2;
            const QRectF chip((row.rect.width() - chipW) / 2.0, y + AppSpacing::s10(), chipW,
                              chipH);
            QColor fill = grey;
            fill.setAlphaF(0.10f);
            p.setPen(Qt::NoPen);
            p.setBrush(fill);
            const double r = AppRadius::r12();
            p.drawRoundedRect(chip, r, r);
            p.setPen(grey);
            p.drawText(chip, Qt::AlignCenter, *row.separator);
            y += separatorHeight();
        }
        if (row.divider) {
            static const QString text = QStringLiteral("以下为新消息");
            const int textW = fm.horizontalAdvance(text);
            const double gap = AppSpacing::s12();
            // The two lines share what margins, text and gaps leave over. For a width of 400,
            // margins of 16, text of 84 and gaps of 12, each gets (400 - 32 - 84 - 24) / 2 = 130.
            // A viewport too narrow gives 0 and just the text remains.
            const double lineW =
                std::max(0.0, (row.rect.width() - 2 * padX() - textW - 2 * gap) / 2);
            const double mid = y + dividerHeight() / 2.0;
            QColor line = accentBlue();
            line.setAlphaF(0.40f);
            p.setPen(Qt::NoPen);
            p.setBrush(line);
            p.drawRect(QRectF(padX(), mid - 0.5, lineW, 1));
            p.drawRect(QRectF(padX() + lineW + 2 * gap + textW, mid - 0.5, lineW, 1));
            p.setPen(accentBlue());
            p.drawText(QRectF(padX() + lineW + gap, y, textW, dividerHeight()), Qt::AlignCenter,
                       text);
        }
    }
    if (const QRect header = headerRect(); !header.isEmpty() && header.intersects(clip)) {
        if (state_.isLoadingMore()) {
            const QRectF ring(header.center().x() - 10, header.center().y() - 10, 20, 20);
            QPen pen(grey, 2);
            pen.setCapStyle(Qt::RoundCap);
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            // drawArc() counts in sixteenths of a degree, anticlockwise; the minus sign makes the
            // three-quarter ring turn clockwise.
            p.drawArc(ring, int(-spinnerAngle_ * 16), 270 * 16);
        } else {
            QFont f = TextStyle{12, 400}.font();
            p.setFont(f);
            p.setPen(grey);
            p.drawText(header, Qt::AlignCenter, QStringLiteral("上滑加载更多"));
        }
    }
}

}  // namespace zelvora::chat
