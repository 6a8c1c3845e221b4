/*
 * Shows one chat message as a painted row or notice and turns mouse, keyboard and accessibility
 * input into calls on the host. The inputs in in_ feed a BubbleLayout that is built lazily and
 * cached; painting, hit testing and the list of controls all read that cache, so changed inputs
 * have to drop it before anything reads it again. Animations write plain fields that the next
 * paint picks up. A press starts a gesture, movement may turn it into a drag or a text selection,
 * and the release decides whether it was a tap. The action menu is opened from here, reports back
 * once through a guarded callback, and is taken down by the bubble.
 */
#include "render/message_bubble.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "platform/clock.h"
#include "render/bubble_host.h"
#include "render/card_bodies.h"
#include "render/code_block_view.h"
#include "render/content_type.h"
#include "render/markdown_view.h"
#include "render/page_factories.h"
#include "render/record_fields.h"
#include "render/render_metrics.h"
#include "ui/curves.h"
#include "ui/helpers.h"
#include "ui/network_image_loader.h"
#include "ui/overlay_host.h"
#include "ui/presentation.h"
#include "ui/toast.h"
#include "ui/tokens.h"

namespace zelvora::render {

namespace {
using L = QLatin1StringView;

QString senderIdOf(const QJsonObject& message) {
    return textForm(message.value(L("senderId")));
}
}  // namespace

// The animations get their fixed settings here; highlight_ and checkbox_ get their end points in
// animateTo(), because these depend on the state being left. The calls at the end already build a
// layout, so in_ and host_ have to be set by then.
MessageBubble::MessageBubble(BubbleInputs inputs, BubbleHost* host, QWidget* parent)
    : QWidget(parent), in_(std::move(inputs)), host_(host) {
    exposePaintedControls(this);  // before anything makes Qt cache a plain interface
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    press_.setDuration(kPressMs);
    press_.setStartValue(0.0);
    press_.setEndValue(1.0);
    press_.setEasingCurve(ui::easeOutCubic());
    // The animation runs over 0 to 1 and is mapped to a scale here: 0 gives 1.0, the resting size,
    // and 1 gives kPressedScale.
    connect(&press_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        pressScale_ = std::lerp(1.0, kPressedScale, v.toDouble());
        update();
    });
    highlight_.setDuration(kHighlightMs);
    highlight_.setEasingCurve(ui::easeOut());
    connect(&highlight_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        rowFill_ = v.value<QColor>();
        update();
    });
    checkbox_.setDuration(kCheckboxMs);
    connect(&checkbox_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        checkboxT_ = v.toDouble();
        update();
    });
    statusSwitch_.setDuration(MessageStatusIndicator::kSwitchMs);
    statusSwitch_.setStartValue(0.0);
    statusSwitch_.setEndValue(1.0);
    connect(&statusSwitch_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        statusT_ = v.toDouble();
        update();
    });
    spinner_.setDuration(1000);
    spinner_.setStartValue(0.0);
    spinner_.setEndValue(360.0);
    spinner_.setLoopCount(-1);
    connect(&spinner_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        spinnerAngle_ = v.toDouble();
        // The spinner ticks for as long as a message is being sent, so it repaints just the mark,
        // with 2 pixels to spare on each side, and not the whole row.
        update(statusMarkRect().adjusted(-2, -2, 2, 2));
    });
    longPress_.setSingleShot(true);
    longPress_.setInterval(kLongPressMs);
    connect(&longPress_, &QTimer::timeout, this, [this] {
        // The button may be up again, or multi-select may have begun, by the time the timer fires.
        if (!pressed_ || in_.selectionMode) return;
        // Set before anything opens, so that the release that follows ends the gesture and is not
        // taken for a tap as well.
        longPressed_ = true;
        runPress(false);
        if (pressOnAvatar_)
            mentionFromAvatar();
        else
            showMessageMenu();
    });
    // The avatar's picture arrived or failed: the row repaints (the content's
    // own pictures tell the bubble themselves).
    const auto avatarSettled = [this](const QString& url) {
        if (!isVisible()) return;
        const BubbleLayout& l = bubbleLayout();
        if (l.look() != BubbleLook::row) return;
        // The user's own picture comes from the host, the others' from the layout.
        const QString avatar =
            l.isMe() ? (host_ ? host_->ownAvatarUrl() : QString()) : l.avatarUrl();
        // The loader's signals reach every bubble for every picture. The address is compared in
        // its resized form, so a signal for the plain avatar address does not match unless both
        // are the same.
        if (url == resizedImageUrl(avatar, 100)) update(avatarRect());
    };
    connect(&ui::NetworkImageLoader::instance(), &ui::NetworkImageLoader::pictureReady, this,
            avatarSettled);
    connect(&ui::NetworkImageLoader::instance(), &ui::NetworkImageLoader::pictureFailed, this,
            avatarSettled);
    setAccessibleName(shownText());
    // Passing in_ as its own predecessor makes the selection look unchanged, so the checkbox goes
    // straight to 0 or 1 with no animation.
    animateTo(in_);  // the resting looks, and the spinner of a message being sent
}

MessageBubble::~MessageBubble() {
    // An open menu goes with its bubble.
    if (menu_) {
        MessageActionMenu* m = menu_;
        // Cleared before the menu is taken down, so that nothing called during the removal finds a
        // menu that is on its way out.
        menu_ = nullptr;
        if (auto* overlay = qobject_cast<OverlayHost*>(m->parentWidget()))
            overlay->remove(m);
        else
            m->deleteLater();
    }
}

// Drops everything measured from the old inputs; the next bubbleLayout() call builds it anew.
// References obtained from bubbleLayout() dangle after this, so fetch them again.
void MessageBubble::invalidateLayout() {
    heights_.clear();
    // Cut before the layout goes, so that the old content can no longer signal into the bubble.
    if (contentHook_) QObject::disconnect(contentHook_);
    layout_.reset();
    layoutWidth_ = -1;
}

// Returns the layout for the present width and palette, building it when there is none or when
// either has changed. A width of 0 is laid out as 1. Const methods call this too, and a rebuild
// destroys the former layout, so do not keep the reference across a resize, a palette change or
// new inputs.
BubbleLayout& MessageBubble::bubbleLayout() const {
    const int w = std::max(1, width());
    const bool dark = paletteOf(this).isDark();
    if (!layout_ || layoutWidth_ != w || layoutDark_ != dark) {
        if (contentHook_) QObject::disconnect(contentHook_);
        layout_ = std::make_unique<BubbleLayout>(in_, w, dark);
        layoutWidth_ = w;
        layoutDark_ = dark;
        hookLayout();
    }
    return *layout_;
}

// Listens to the content of the layout just built. Content without a notifier is simply not
// followed. bubbleLayout() has already cut the former connection, so at most one is live.
void MessageBubble::hookLayout() const {
    ContentView* content = layout_ ? layout_->content() : nullptr;
    QObject* notifier = content ? content->changeNotifier() : nullptr;
    if (!notifier) return;
    auto* self = const_cast<MessageBubble*>(this);
    // The notifier is known just as a QObject, so the connection is made by name and checked at
    // run time: renaming changed() or onContentChanged() would still compile but break it.
    contentHook_ = QObject::connect(notifier, SIGNAL(changed()), self, SLOT(onContentChanged()));
}

void MessageBubble::onContentChanged() {
    // A body whose size followed what it loaded (a picture of unknown shape)
    // is laid out again, and the list learns the row's new height. Later, not
    // here: the body that signals is still running and goes with the layout.
    ContentView* content = layout_ ? layout_->content() : nullptr;
    if (content && content->size() != layout_->contentRect().size()) {
        // The bubble is the context object, so the queued call is dropped if the bubble is
        // destroyed first.
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Checked again because things may have moved on since the call was queued. If the
                // content signals three times in a row, three calls wait; the first lays the row
                // out again and the others normally find the sizes equal and return.
                ContentView* now = layout_ ? layout_->content() : nullptr;
                if (!now || now->size() == layout_->contentRect().size()) return;
                invalidateLayout();
                updateGeometry();
                Q_EMIT heightChanged();
                update();
            },
            Qt::QueuedConnection);
    }
    update();
}

// Replaces everything the bubble shows. The order matters: the old height is read before the
// layout is dropped, and the layout is dropped before animateTo(), which compares the old inputs
// with the new layout.
void MessageBubble::setInputs(BubbleInputs inputs) {
    const BubbleInputs before = std::move(in_);
    in_ = std::move(inputs);
    // With no layout yet this is -1, which no real height equals, so heightChanged() is emitted.
    const int oldHeight = layout_ ? qRound(layout_->height()) : -1;
    invalidateLayout();
    if (!in_.selectionMode) {
        // The offsets count characters of the old text and may not fit the new one.
        selStart_ = selEnd_ = -1;
    }
    animateTo(before);
    setAccessibleName(shownText());
    updateGeometry();
    // Heights are compared after rounding, as the list sees them: going from 40.2 to 40.4 is 40
    // both times and emits nothing.
    if (qRound(bubbleLayout().height()) != oldHeight) Q_EMIT heightChanged();
    update();
}

// Starts the transitions from what is on screen to what in_ now asks for. in_ must already hold
// the new inputs; `before` serves just to tell whether the selection changed.
void MessageBubble::animateTo(const BubbleInputs& before) {
    // The row's fill follows selection and highlight over 500 ms.
    BubbleLayout& now = bubbleLayout();
    const QColor target = restingRowFill(now);
    // Starting from the colour shown now lets a fade that is interrupted turn round without a
    // jump. An invalid colour means nothing has been shown yet, and then the target is taken at
    // once.
    const QColor from = rowFill_.isValid() ? rowFill_ : target;
    if (from != target) {
        highlight_.stop();
        highlight_.setStartValue(from);
        highlight_.setEndValue(target);
        highlight_.start();
    } else {
        rowFill_ = target;
    }
    if (before.isSelected != in_.isSelected && in_.selectionMode) {
        checkbox_.stop();
        // A checkbox toggled again halfway continues from where it is: deselected at 0.4, it runs
        // from 0.4 to 0, not from 1.
        checkbox_.setStartValue(checkboxT_ >= 0 ? checkboxT_ : (before.isSelected ? 1.0 : 0.0));
        checkbox_.setEndValue(in_.isSelected ? 1.0 : 0.0);
        checkbox_.start();
    } else if (!checkbox_.state()) {
        // Reached when the checkbox animation is stopped, a state whose value is 0. If it is still
        // running and the selection did not change, it is left to finish.
        checkboxT_ = in_.isSelected ? 1.0 : 0.0;
    }
    // A new delivery state fades and grows in.
    if (now.look() == BubbleLook::row) {
        const QString key = now.status().mark().key;
        // A null key means no mark has been recorded yet, so the first state appears without
        // fading in.
        if (!markKey_.isNull() && markKey_ != key) {
            statusT_ = 0;
            statusSwitch_.stop();
            statusSwitch_.start();
        }
        markKey_ = key;
        if (now.status().mark().kind == StatusMarkKind::sending) {
            // Inputs can be set again while the message is still being sent; restarting then would
            // throw the spinner back to 0 degrees.
            if (spinner_.state() != QAbstractAnimation::Running) spinner_.start();
        } else {
            spinner_.stop();
        }
    }
}

QString MessageBubble::shownText() const {
    return bubbleLayout().accessibleText();
}

// Answers for widths other than the current one by building a layout just to measure it. The
// cached layout stays in place, so references to it held by a caller remain good.
// invalidateLayout() empties the stored heights.
int MessageBubble::heightForWidth(int width) const {
    if (width == layoutWidth_ && layout_) return qRound(layout_->height());
    // Layouts ask for several widths; each is measured once per inputs.
    if (const auto it = heights_.constFind(width); it != heights_.constEnd()) return *it;
    const int h = qRound(BubbleLayout(in_, std::max(1, width), paletteOf(this).isDark()).height());
    heights_.insert(width, h);
    return h;
}

QSize MessageBubble::sizeHint() const {
    // Before the bubble has a usable width, 600 stands in so that the height is not measured for a
    // column one pixel wide.
    const int w = width() > 1 ? width() : 600;
    return QSize(w, heightForWidth(w));
}

QSize MessageBubble::minimumSizeHint() const {
    return QSize(120, 40);
}

void MessageBubble::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // No invalidation is needed: bubbleLayout() notices the new width at the next paint.
    update();
}

void MessageBubble::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    if (e->type() == QEvent::PaletteChange) {
        invalidateLayout();
        // With the fill invalid, the next animateTo() takes the new palette's colour directly
        // instead of fading from the old one.
        rowFill_ = QColor();
        update();
    }
}

// focused_ and hovered_ index the list from controls(), while the content counts its own elements.
// With the avatar at 0, control 2 is content element 1. The avatar, the checkbox and the resend
// mark translate to -1, which means no element.
ContentPaintState MessageBubble::contentState() const {
    ContentPaintState s;
    const QList<Control> cs = controls();
    auto contentIndex = [&](int control) {
        return control >= 0 && control < cs.size() && cs.at(control).kind == Control::content
                   ? cs.at(control).contentIndex
                   : -1;
    };
    s.focusedElement = focusVisible() ? contentIndex(focused_) : -1;
    s.hoveredElement = contentIndex(hovered_);
    s.selectionStart = selStart_;
    s.selectionEnd = selEnd_;
    return s;
}

void MessageBubble::paintEvent(QPaintEvent*) {
    QPainter p(this);
    BubbleLayout& l = bubbleLayout();
    BubblePaintState s;
    s.pressScale = pressScale_;
    s.rowFill = rowFill_;
    s.checkboxProgress = checkboxT_;
    s.content = contentState();
    const QList<Control> cs = controls();
    // The list can shrink while focused_ stays, for instance from several controls to the single
    // checkbox of multi-select, so the index is checked before it is used.
    const bool focused = focusVisible() && focused_ >= 0 && focused_ < cs.size();
    s.avatarFocused = focused && cs.at(focused_).kind == Control::avatar;
    s.checkboxFocused = focused && cs.at(focused_).kind == Control::checkbox;
    s.resendFocused = focused && cs.at(focused_).kind == Control::resend;
    s.statusSwitch = statusT_;
    s.spinnerAngle = spinnerAngle_;
    s.ownAvatarUrl = host_ ? host_->ownAvatarUrl() : QString();
    s.ownName = host_ ? host_->ownName() : QString();
    paintBubble(p, l, QPointF(0, 0), s);
    // A focused_ of -1 stands for the bubble as a whole, before its first control.
    if (focusVisible() && focused_ < 0) {
        // The bubble itself has the focus: outline its row.
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(accentBlue(), 1.5, Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 6, 6);
    }
}

// --- geometry ----------------------------------------------------------------

QRect MessageBubble::avatarRect() const {
    const BubbleLayout& l = bubbleLayout();
    return l.look() == BubbleLook::row ? l.avatarRect().toAlignedRect() : QRect();
}

QRect MessageBubble::contentRect() const {
    const BubbleLayout& l = bubbleLayout();
    return l.look() == BubbleLook::row ? l.contentRect().toAlignedRect() : QRect();
}

QRect MessageBubble::statusMarkRect() const {
    const BubbleLayout& l = bubbleLayout();
    if (l.look() != BubbleLook::row) return {};
    // markRect() is relative to the status block, so it is moved by the block's corner into widget
    // coordinates.
    return l.status().markRect().translated(l.statusRect().topLeft()).toAlignedRect();
}

QRect MessageBubble::checkboxRect() const {
    const BubbleLayout& l = bubbleLayout();
    return l.selectionMode() ? l.checkboxRect().toAlignedRect() : QRect();
}

// Finds the centre of the nth element of one kind, counting from 0. Elements of other kinds do not
// count: for link, image, link, asking for link number 1 gives the third element. Without such an
// element the result is empty.
std::optional<QPoint> MessageBubble::contentElementCentre(ContentHit::Kind kind, int nth) const {
    const BubbleLayout& l = bubbleLayout();
    if (!l.content()) return std::nullopt;
    for (const ContentElement& e : l.content()->elements())
        if (e.hit.kind == kind && nth-- == 0)
            return e.rect.translated(l.contentRect().topLeft()).center().toPoint();
    return std::nullopt;
}

bool MessageBubble::onAvatar(QPointF pos) const {
    const BubbleLayout& l = bubbleLayout();
    return l.look() == BubbleLook::row && l.avatarRect().contains(pos);
}

// Gives the index of the focusable element under a point, -1 where nothing reacts, and -2 where
// something reacts that is not in the element list. Callers that want an element must therefore
// test for 0 or more, not for unequal to -1.
int MessageBubble::contentElementAt(QPointF pos) const {
    const BubbleLayout& l = bubbleLayout();
    if (l.look() != BubbleLook::row || !l.content()) return -1;
    const QPointF local = pos - l.contentRect().topLeft();
    const ContentHit hit = l.content()->hitTest(local);
    if (hit.kind == ContentHit::Kind::none) return -1;
    const QList<ContentElement> es = l.content()->elements();
    for (int i = 0; i < es.size(); ++i)
        if (es.at(i).hit == hit) return i;
    return -2;  // a hit that is not a focusable element (a code body)
}

// Finds the text that can be selected, if the content has any. `origin` receives its top left
// corner in widget coordinates and is left untouched when the result is null, so check the body
// first.
TextBody* MessageBubble::selectable(QPointF* origin) const {
    const BubbleLayout& l = bubbleLayout();
    if (l.look() != BubbleLook::row || !l.content()) return nullptr;
    TextBody* body = l.content()->selectableText();
    if (body && origin) *origin = l.contentRect().topLeft() + l.content()->selectableOrigin();
    return body;
}

QString MessageBubble::selectedText() const {
    TextBody* body = selectable();
    // The range includes its start and excludes its end: 2 to 5 gives characters 2, 3 and 4. Unset
    // (-1) and empty ranges give an empty string.
    if (!body || selStart_ < 0 || selEnd_ <= selStart_) return {};
    return body->plainText().mid(selStart_, selEnd_ - selStart_);
}

// --- controls ------------------------------------------------------------------

QList<MessageBubble::Control> MessageBubble::controls() const {
    // The order here is the Tab order and the index space shared by focused_, hovered_ and the
    // accessibility calls. A failed message with two content elements gives 0 avatar, 1 and 2
    // content, 3 resend. The list is built anew on each call, so an index holds just for the
    // present inputs. Notices have no controls.
    QList<Control> out;
    const BubbleLayout& l = bubbleLayout();
    if (l.look() != BubbleLook::row) return out;
    if (in_.selectionMode) {
        // In multi-select the row is one control: its checkbox.
        out.append(Control{Control::checkbox, -1});
        return out;
    }
    out.append(Control{Control::avatar, -1});
    if (l.content()) {
        const int n = static_cast<int>(l.content()->elements().size());
        for (int i = 0; i < n; ++i) out.append(Control{Control::content, i});
    }
    if (l.status().canResend()) out.append(Control{Control::resend, -1});
    return out;
}

int MessageBubble::controlCount() const {
    return static_cast<int>(controls().size());
}

QString MessageBubble::controlName(int index) const {
    const QList<Control> cs = controls();
    if (index < 0 || index >= cs.size()) return {};
    const BubbleLayout& l = bubbleLayout();
    switch (cs.at(index).kind) {
        case Control::checkbox:
            return QStringLiteral("选择");
        case Control::avatar:
            if (l.isMe()) return QStringLiteral("我的头像");
            return l.avatarName().isEmpty() ? QStringLiteral("头像")
                                            : l.avatarName() + QStringLiteral("的头像");
        case Control::content:
            // The content cannot be null here, since controls() lists content entries only when
            // there is content. value() gives a default element if the index no longer exists.
            return l.content()->elements().value(cs.at(index).contentIndex).name;
        case Control::resend:
            return QStringLiteral("重新发送");
    }
    return {};
}

QAccessible::Role MessageBubble::controlRole(int index) const {
    const QList<Control> cs = controls();
    if (index < 0 || index >= cs.size()) return QAccessible::NoRole;
    if (cs.at(index).kind == Control::checkbox) return QAccessible::CheckBox;
    if (cs.at(index).kind == Control::content) {
        const ContentElement e =
            bubbleLayout().content()->elements().value(cs.at(index).contentIndex);
        // Links inside text are announced as links; other content elements, the avatar and the
        // resend mark count as buttons.
        if (e.hit.kind == ContentHit::Kind::text && e.hit.text.kind == TextHit::Kind::link)
            return QAccessible::Link;
    }
    return QAccessible::Button;
}

QRect MessageBubble::controlRect(int index) const {
    const QList<Control> cs = controls();
    if (index < 0 || index >= cs.size()) return {};
    const BubbleLayout& l = bubbleLayout();
    switch (cs.at(index).kind) {
        case Control::checkbox:
            return checkboxRect();
        case Control::avatar:
            return avatarRect();
        case Control::content:
            return l.content()
                ->elements()
                .value(cs.at(index).contentIndex)
                .rect.translated(l.contentRect().topLeft())
                .toAlignedRect();
        case Control::resend:
            return statusMarkRect();
    }
    return {};
}

// An empty result means the control has no checked state at all, which differs from false, an
// unticked checkbox.
std::optional<bool> MessageBubble::controlChecked(int index) const {
    const QList<Control> cs = controls();
    if (index < 0 || index >= cs.size() || cs.at(index).kind != Control::checkbox)
        return std::nullopt;
    return in_.isSelected;
}

// The path for the keyboard and for assistive tools; it ends in the same calls as handleTap(), so
// a change to what a tap does usually belongs in both.
void MessageBubble::activateControl(int index) {
    const QList<Control> cs = controls();
    if (index < 0 || index >= cs.size()) return;
    BubbleLayout& l = bubbleLayout();
    switch (cs.at(index).kind) {
        case Control::checkbox:
            // The bubble does not flip its own isSelected. The host decides, and the new state
            // comes back through setInputs().
            if (host_) host_->onToggleSelect(in_.message);
            return;
        case Control::avatar:
            avatarTap();
            return;
        case Control::content: {
            const ContentElement e = l.content()->elements().value(cs.at(index).contentIndex);
            l.content()->activate(e.hit, ContentContext{this, host_, &in_.message});
            update();
            return;
        }
        case Control::resend:
            // clientMessageId is dereferenced on the strength of canResend(), so keep this test in
            // front of it.
            if (host_ && l.status().canResend())
                host_->onResend(*l.status().inputs().clientMessageId);
            return;
    }
}

// --- taps ----------------------------------------------------------------------

void MessageBubble::avatarTap() {
    const BubbleLayout& l = bubbleLayout();
    if (l.isMe()) {
        if (const auto& make = installedPage(&PageFactories::meTab, "meTab", this))
            presentAdaptive(this, make());
        return;
    }
    const QString senderId = senderIdOf(in_.message);
    if (senderId.isEmpty()) return;
    // In such a group an ordinary member gets a notice in place of the profile: isGroup true,
    // isAdmin false and addFriendMode 2 stops here. An admin, or the same mode outside a group,
    // goes on to the page.
    if (in_.isGroup && !in_.isAdmin && (in_.addFriendMode == 1 || in_.addFriendMode == 2)) {
        showToast(this, QStringLiteral("此群聊禁止添加其他人"));
        return;
    }
    if (const auto& make = installedPage(&PageFactories::userHome, "userHome", this))
        presentAdaptive(this, make(senderId));
}

void MessageBubble::mentionFromAvatar() {
    if (!in_.isGroup || !host_) return;
    const QString senderId = senderIdOf(in_.message);
    // Nobody mentions themselves. While the current user is unknown this comparison is skipped.
    if (senderId.isEmpty() || (in_.currentUserId && senderId == *in_.currentUserId)) return;
    const QString name = textForm(in_.message.value(L("senderName"))).trimmed();
    // A name that is missing or consists of spaces is empty after trimming, and the sender's id is
    // inserted instead.
    host_->insertMention(senderId, name.isEmpty() ? senderId : name);
}

// Decides what a finished tap at `pos` does; the first match wins. In multi-select the whole row
// toggles, so neither avatar nor content reacts. After that come the avatar, the resend mark,
// whatever the content reports, and last the card.
void MessageBubble::handleTap(QPointF pos) {
    BubbleLayout& l = bubbleLayout();
    if (l.look() != BubbleLook::row) return;
    if (in_.selectionMode) {
        if (host_) host_->onToggleSelect(in_.message);
        return;
    }
    if (onAvatar(pos)) {
        avatarTap();
        return;
    }
    // The mark is small, so the tap area reaches 4 pixels beyond it: a mark from x = 100 to 114
    // reacts from 96 to 118. It is tested before the content, so it wins where the two meet.
    if (l.status().canResend() && QRectF(statusMarkRect()).adjusted(-4, -4, 4, 4).contains(pos)) {
        if (host_) host_->onResend(*l.status().inputs().clientMessageId);
        return;
    }
    if (l.content() && l.contentRect().contains(pos)) {
        const ContentHit hit = l.content()->hitTest(pos - l.contentRect().topLeft());
        if (hit.kind != ContentHit::Kind::none) {
            l.content()->activate(hit, ContentContext{this, host_, &in_.message});
            update();
            return;
        }
    }
    // Reached when nothing above took the tap. The position is not tested again, so for these two
    // types the rest of the row opens the card as well.
    const int type = l.contentType();
    if (type == ContentType::personalCard || type == ContentType::groupCard)
        openBusinessCard(this, in_.message);
}

void MessageBubble::runPress(bool forward) {
    // Pressing in is refused in multi-select, but letting go is not, so a bubble pressed before
    // the mode changed can still return to full size.
    if (forward && in_.selectionMode) return;
    press_.stop();
    press_.setDirection(forward ? QAbstractAnimation::Forward : QAbstractAnimation::Backward);
    const double t = (1.0 - pressScale_) / (1.0 - kPressedScale);
    press_.setCurrentTime(qRound(std::clamp(t, 0.0, 1.0) * kPressMs));
    press_.start();
}

void MessageBubble::mousePressEvent(QMouseEvent* e) {
    // Other buttons leave the gesture state alone; the right button is dealt with on release.
    if (e->button() != Qt::LeftButton) return;
    pressed_ = true;
    longPressed_ = false;
    selecting_ = false;
    pressPos_ = e->position();
    // Kept for the long-press timer, which has no pointer position of its own when it fires.
    pressOnAvatar_ = onAvatar(pressPos_);
    const BubbleLayout& l = bubbleLayout();
    // Whether a drag belongs to the content is settled at the press and holds for the whole
    // gesture, even if the pointer leaves the content.
    contentDrag_ = !in_.selectionMode && l.look() == BubbleLook::row && l.content() &&
                   l.contentRect().contains(pressPos_) &&
                   l.content()->startsDrag(pressPos_ - l.contentRect().topLeft());
    if (keyboardFocus_) {
        keyboardFocus_ = false;
        update();
    }
    // In multi-select a press neither shrinks the bubble nor starts the long press; the release
    // does the toggling.
    if (in_.selectionMode) return;
    runPress(true);
    longPress_.start(Clock::current().delayMs(kLongPressMs));
    QPointF origin;
    TextBody* body = selectable(&origin);
    const QRectF textRect = body ? QRectF(origin, body->size()) : QRectF();
    // -1 marks a press outside the text, and a drag from there selects nothing.
    selAnchor_ = textRect.contains(pressPos_) ? body->cursorAt(pressPos_ - origin) : -1;
    if (selStart_ >= 0) {
        selStart_ = selEnd_ = -1;
        update();
    }
}

void MessageBubble::mouseMoveEvent(QMouseEvent* e) {
    const QPointF pos = e->position();
    // Beyond 4 pixels, counted as horizontal plus vertical distance, the pointer is no longer
    // resting: 3 across and 2 down make 5, and the long press is called off.
    if (pressed_ && !longPressed_ && (pos - pressPos_).manhattanLength() > 4) {
        longPress_.stop();
        if (!selecting_) runPress(false);
        if (selAnchor_ >= 0) selecting_ = true;
    }
    // A drag claimed by the content goes to it in the content's own coordinates and returns before
    // text selection and hover are looked at.
    if (pressed_ && contentDrag_ && !longPressed_ && (pos - pressPos_).manhattanLength() > 4) {
        const BubbleLayout& l = bubbleLayout();
        if (l.content()) l.content()->dragTo(pos - l.contentRect().topLeft());
        return;
    }
    if (selecting_) {
        QPointF origin;
        if (TextBody* body = selectable(&origin)) {
            const qsizetype at = body->cursorAt(pos - origin);
            // The anchor stays where the press was, so dragging backwards has to swap the ends:
            // anchor 8 and pointer at 3 select 3 to 8.
            selStart_ = std::min(selAnchor_, at);
            selEnd_ = std::max(selAnchor_, at);
            update();
        }
        return;
    }
    // Hover: the pointing hand over whatever reacts to a tap.
    const int element = contentElementAt(pos);
    const QList<Control> cs = controls();
    int hovered = -1;
    // Turns the element index into a control index. The kind has to be tested too: the avatar
    // carries a contentIndex of -1, the same value contentElementAt() gives for no element, and
    // would otherwise count as hovered.
    for (int i = 0; i < cs.size(); ++i)
        if (cs.at(i).kind == Control::content && cs.at(i).contentIndex == element) hovered = i;
    if (hovered != hovered_) {
        hovered_ = hovered;
        update();
    }
    const bool pointing = !in_.selectionMode && (element >= 0 || onAvatar(pos));
    setCursor(pointing ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void MessageBubble::mouseReleaseEvent(QMouseEvent* e) {
    const QPointF pos = e->position();
    if (e->button() == Qt::RightButton) {
        // A secondary click: mention from an avatar, the selection's own
        // menu over selected text, else the message menu at the pointer.
        if (in_.selectionMode || bubbleLayout().look() == BubbleLook::row) {
            if (in_.selectionMode) return;
            if (onAvatar(pos)) {
                mentionFromAvatar();
                return;
            }
            QPointF origin;
            TextBody* body = selectable(&origin);
            if (body && selEnd_ > selStart_ && QRectF(origin, body->size()).contains(pos)) {
                const qsizetype at = body->cursorAt(pos - origin);
                // Both ends count, because cursorAt() gives a position between characters. A right
                // click on text outside the selection falls through to the message menu.
                if (at >= selStart_ && at <= selEnd_) {
                    showTextMenu(e->globalPosition().toPoint());
                    return;
                }
            }
        }
        showMessageMenu(e->globalPosition().toPoint());
        return;
    }
    // A release without a press recorded here does nothing.
    if (e->button() != Qt::LeftButton || !pressed_) return;
    pressed_ = false;
    longPress_.stop();
    if (!in_.selectionMode) runPress(false);
    // A long press has already done its work, and a selection is complete with the last move;
    // neither may also count as a tap.
    if (longPressed_ || selecting_) {
        selecting_ = false;
        return;
    }
    // The limit is wider than the 4 pixels used while moving, so a slightly unsteady click still
    // works: 6 pixels from the avatar's press point cancels the long press but remains a tap.
    const bool moved = (pos - pressPos_).manhattanLength() > 8;
    if (contentDrag_ && moved) {
        contentDrag_ = false;
        const BubbleLayout& l = bubbleLayout();
        // The release point is passed on too, since the last move event may have come from
        // somewhere else.
        if (l.content()) l.content()->dragTo(pos - l.contentRect().topLeft());
        return;
    }
    contentDrag_ = false;
    if (moved) return;  // a cancelled tap
    handleTap(pos);
}

void MessageBubble::mouseDoubleClickEvent(QMouseEvent* e) {
    // A second tap is a tap, not a special gesture.
    mousePressEvent(e);
}

void MessageBubble::leaveEvent(QEvent*) {
    if (hovered_ >= 0) {
        hovered_ = -1;
        update();
    }
}

void MessageBubble::wheelEvent(QWheelEvent* e) {
    // A sideways wheel (or Shift with the wheel) over a code block scrolls it;
    // everything else goes on to the list.
    const BubbleLayout& l = bubbleLayout();
    // A real sideways movement comes first; the vertical one is used just when there is none and
    // Shift is held. Shift with a step of 120 gives dx = 120 and scrolls by 60.
    const int dx = e->angleDelta().x() != 0               ? e->angleDelta().x()
                   : (e->modifiers() & Qt::ShiftModifier) ? e->angleDelta().y()
                                                          : 0;
    if (dx != 0 && l.look() == BubbleLook::row && l.content() &&
        l.content()->scrollSideways(e->position() - l.contentRect().topLeft(), dx / 2.0)) {
        e->accept();
        return;
    }
    // An ignored wheel event travels on to the parent widget. This also happens when the content
    // declines to scroll.
    e->ignore();
}

void MessageBubble::showTextMenu(QPoint globalPos) {
    QMenu menu(this);
    // The labels are looked up in Qt's own translation context, so they follow Qt's catalogue and
    // need no entries in the application's.
    QAction* copy = menu.addAction(QCoreApplication::translate("QWidgetTextControl", "&Copy"));
    copy->setShortcut(QKeySequence::Copy);
    QAction* all = menu.addAction(QCoreApplication::translate("QWidgetTextControl", "Select All"));
    all->setShortcut(QKeySequence::SelectAll);
    // exec() runs an event loop of its own until the menu closes. Dismissing it returns null,
    // which matches neither branch.
    QAction* chosen = menu.exec(globalPos);
    if (chosen == copy) {
        QApplication::clipboard()->setText(selectedText());
    } else if (chosen == all) {
        // Asked for again after exec(), because new inputs may have replaced the layout while the
        // menu was open.
        if (TextBody* body = selectable()) {
            selStart_ = 0;
            selEnd_ = body->plainText().size();
            update();
        }
    }
}

// --- keyboard ----------------------------------------------------------------------

bool MessageBubble::focusNextPrevChild(bool next) {
    // Tab walks from the bubble (-1) through its controls before it leaves. With three controls,
    // Tab goes -1, 0, 1, 2 and then to the next widget; Shift+Tab goes 2, 1, 0, -1 and then to the
    // previous one. Leaving is left to QWidget.
    const int n = controlCount();
    const int target = next ? focused_ + 1 : focused_ - 1;
    if (hasFocus() && target >= -1 && target < n && !(target == -1 && next)) {
        focused_ = target;
        keyboardFocus_ = true;
        notifyControlFocus(this, focused_);
        update();
        return true;
    }
    return QWidget::focusNextPrevChild(next);
}

void MessageBubble::focusInEvent(QFocusEvent* e) {
    QWidget::focusInEvent(e);
    // Arriving by Shift+Tab starts at the last control, so the order is the exact reverse of Tab.
    // Without controls this gives -1, the bubble itself.
    focused_ = e->reason() == Qt::BacktabFocusReason ? controlCount() - 1 : -1;
    // A click focuses without a ring; the window coming back keeps what it
    // showed; anything else (Tab, a shortcut, a move by the program) shows it.
    switch (e->reason()) {
        case Qt::MouseFocusReason:
            keyboardFocus_ = false;
            break;
        case Qt::ActiveWindowFocusReason:
        case Qt::PopupFocusReason:
        case Qt::MenuBarFocusReason:
            break;
        default:
            keyboardFocus_ = true;
            break;
    }
    update();
}

void MessageBubble::focusOutEvent(QFocusEvent* e) {
    QWidget::focusOutEvent(e);
    update();
}

void MessageBubble::keyPressEvent(QKeyEvent* e) {
    if (e->matches(QKeySequence::Copy) && !selectedText().isEmpty()) {
        QApplication::clipboard()->setText(selectedText());
        return;
    }
    // A modifier alone is often just the start of a shortcut such as Ctrl+C, so it does not bring
    // up the focus ring.
    const bool modifierOnly = e->key() == Qt::Key_Control || e->key() == Qt::Key_Shift ||
                              e->key() == Qt::Key_Alt || e->key() == Qt::Key_Meta;
    if (!keyboardFocus_ && !modifierOnly) {
        // Working the bubble from the keyboard after a click: show where.
        keyboardFocus_ = true;
        update();
    }
    switch (e->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            // With the focus on the bubble itself these keys toggle it in multi-select; otherwise
            // they do nothing but are still consumed.
            if (focused_ >= 0)
                activateControl(focused_);
            else if (in_.selectionMode && host_)
                host_->onToggleSelect(in_.message);
            return;
        case Qt::Key_Menu:
            if (!in_.selectionMode) showMessageMenu();
            return;
        case Qt::Key_F10:
            if (e->modifiers() & Qt::ShiftModifier) {
                if (!in_.selectionMode) showMessageMenu();
                return;
            }
            break;
        default:
            break;
    }
    QWidget::keyPressEvent(e);
}

void MessageBubble::contextMenuEvent(QContextMenuEvent* e) {
    // Right clicks are handled on release; the keyboard's menu key lands here.
    if (e->reason() == QContextMenuEvent::Keyboard && !in_.selectionMode) showMessageMenu();
}

// --- the action menu ------------------------------------------------------------------

void MessageBubble::showMessageMenu(std::optional<QPoint> globalPointer) {
    // One menu at a time. This also covers a menu key that arrives both as a key press and as a
    // context menu event: the second call returns here.
    if (in_.selectionMode || menu_) return;
    BubbleLayout& l = bubbleLayout();
    if (l.look() != BubbleLook::row && l.look() != BubbleLook::recallNotice &&
        l.look() != BubbleLook::systemNotice)
        return;
    QWidget* win = window();
    // The keyboard comes back here when the menu closes: to what held it, or
    // to this bubble when nothing in the window did.
    QWidget* focusBefore = QApplication::focusWidget();
    // The holder was read first, because after clearFocus() it could no longer be found.
    if (focusBefore) focusBefore->clearFocus();
    if (!focusBefore || focusBefore->window() != win) focusBefore = this;
    // A notice has no row rectangle to copy, so its own rectangle is used.
    const QRectF row = l.look() == BubbleLook::row ? l.rowRect() : l.noticeRect();

    // The row drawn again for the overlay.
    const qreal dpr = devicePixelRatioF();
    // The picture is made in device pixels to stay sharp: a row of 300 by 40 at a ratio of 2 needs
    // 600 by 80. Setting the ratio on it lets the painting go on in logical coordinates.
    QPixmap copy((row.size() * dpr).toSize());
    copy.setDevicePixelRatio(dpr);
    // A new pixmap has undefined contents, and the parts the row does not paint must let the
    // overlay show through.
    copy.fill(Qt::transparent);
    {
        // The block ends the painter before the pixmap is copied into the menu's inputs.
        QPainter p(&copy);
        BubblePaintState s;
        s.rowOnly = true;
        s.ownAvatarUrl = host_ ? host_->ownAvatarUrl() : QString();
        s.ownName = host_ ? host_->ownName() : QString();
        // Shifted so that the row's corner lands on 0,0 of the picture. The fresh state leaves out
        // hover, focus and text selection, so the copy shows the row at rest.
        paintBubble(p, l, -row.topLeft(), s);
    }

    MessageMenuInputs mi;
    mi.message = in_.message;
    mi.bubbleOrigin = QPointF(mapTo(win, row.topLeft().toPoint()));
    mi.bubbleSize = row.size();
    mi.isMe = isTrue(in_.message.value(L("isMe")));
    mi.bubbleCopy = copy;
    mi.conversationId = conversationIdOf(in_.conversation);
    // The address is inside the message body. If the body does not parse as an object or its url
    // is not a string, voiceUrl stays empty.
    if (contentTypeOf(in_.message) == ContentType::voice) {
        if (const auto map = parseObject(bodyTextOf(in_.message));
            map && map->value(L("url")).isString())
            mi.voiceUrl = map->value(L("url")).toString();
    }
    mi.messageId = messageIdOf(in_.message);
    mi.canPin = in_.canPin;
    mi.pinnedMessageIds = in_.pinnedMessageIds;
    QPointer<MessageBubble> self(this);
    BubbleHost* host = host_;
    // The pin callbacks hold the host and not the bubble, so they do not depend on the bubble, but
    // the host has to live as long as the menu.
    mi.onPin = [host](const QString& id) {
        if (host) host->onPin(id);
    };
    mi.onUnpin = [host](const QString& id) {
        if (host) host->onUnpin(id);
    };
    if (globalPointer) mi.pointerPosition = QPointF(win->mapFromGlobal(*globalPointer));
    // Guarded, unlike the pin callbacks, because the result is handled by the bubble: once it is
    // destroyed, the result is dropped.
    mi.onResult = [self](const MenuResult& result) {
        if (self) self->onMenuResult(result);
    };
    auto* menu = new MessageActionMenu(std::move(mi), host_, win);
    // Set before the menu is inserted, so that it knows where the focus belongs however early it
    // closes.
    menu->setFocusReturn(focusBefore);
    menu_ = menu;
    if (OverlayHost* overlay = OverlayHost::of(this)) {
        overlay->insert(menu, true);
        menu->setGeometry(overlay->rect());
        // Given last, when the menu is in the overlay and covers it.
        menu->setFocus();
    }
}

void MessageBubble::onMenuResult(const MenuResult& result) {
    // The menu comes down for every result, even an empty one, and before the host is called, so a
    // host that reacts by opening something new does not meet the old menu.
    if (menu_) {
        MessageActionMenu* m = menu_;
        menu_ = nullptr;
        if (auto* overlay = qobject_cast<OverlayHost*>(m->parentWidget()))
            overlay->remove(m);
        else
            m->deleteLater();
    }
    // Text and map results are told apart by type. A text other than asr_failed just closes the
    // menu.
    if (result.typeId() == QMetaType::QString) {
        if (result.toString() == QLatin1String("asr_failed"))
            showToast(this, QStringLiteral("语音识别失败，请重试"));
        return;
    }
    const QVariantMap map = result.toMap();
    const QString action = map.value(QStringLiteral("action")).toString();
    // A menu closed without a choice reports an invalid variant; that converts to an empty map,
    // the action is empty, and nothing more happens.
    if (!host_ || action.isEmpty()) return;
    if (action == QLatin1String("reply")) {
        // Reply and multi-select use the message the bubble holds now, which setInputs() may have
        // replaced while the menu was open. Local removal goes by the id that came with the
        // result.
        host_->onReply(in_.message);
    } else if (action == QLatin1String("multiselect")) {
        host_->onEnterMultiSelect(in_.message);
    } else if (action == QLatin1String("remove_local")) {
        const QVariant id = map.value(QStringLiteral("messageId"));
        // Just a string is accepted as an id; a missing or numeric messageId removes nothing.
        if (id.typeId() == QMetaType::QString) host_->onRemoveLocal(id.toString());
    }
}

}  // namespace zelvora::render
