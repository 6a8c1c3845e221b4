/*
 * Paints and runs the message action menu: a widget laid over the whole window that shows a
 * snapshot of it, a blurred and dimmed layer, a copy of the bubble and the card of rows. The
 * constructor takes the snapshot, builds the rows, places the card and starts the fade in. Mouse
 * and keyboard both lead through activateControl to onMessageMenuAction, which picks the action by
 * the row's label. Dismissing reports to onResult, at once or when the closing animation ends,
 * guarded by closing_ and reported_. Follow-up dialogs run as coroutines that can outlive the
 * menu, so they hold guarded pointers and copies.
 */
#include "render/message_action_menu.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "platform/log.h"
#include "render/backdrop_blur.h"
#include "render/bubble_host.h"
#include "render/menu_ports.h"
#include "render/record_fields.h"
#include "render/render_metrics.h"
#include "ui/alert_dialog.h"
#include "ui/curves.h"
#include "ui/presentation.h"
#include "ui/toast.h"
#include "ui/tokens.h"

namespace zelvora::render {

namespace {
using L = QLatin1StringView;

// Work that goes on after the menu is gone: it holds the host only while
// the host's lifetime object (when it names one) still exists.
struct HostRef {
    BubbleHost* host = nullptr;
    QPointer<QObject> life;
    bool hasLife = false;
    explicit HostRef(BubbleHost* h) : host(h) {
        if (h && h->lifetime()) {
            life = h->lifetime();
            hasLife = true;
        }
    }
    // Call this again after each co_await: the host may have gone while a dialog was open. A host
    // without a lifetime object comes back as given, so it has to outlive the work.
    BubbleHost* get() const { return hasLife && !life ? nullptr : host; }
};

// Callers drop the returned task; a QCoro coroutine starts at the call and runs on without it. The
// parameters are by value because they must last in the coroutine's frame after the menu's members
// are gone.
QCoro::Task<void> forwardFlow(HostRef ref, QString conversationId, QString messageId) {
    BubbleHost* host = ref.get();
    if (!host) co_return;
    std::optional<QJsonObject> chosen = co_await host->openForwardPicker(conversationId);
    host = ref.get();
    if (!host || !chosen) co_return;
    const QString target = textForm(chosen->value(L("id")));
    if (target.isEmpty()) co_return;
    MessageActionMenu::sendMessageForward(*host, messageId, target);
}

QCoro::Task<void> reportFlow(HostRef ref, QString targetId, QString kind) {
    if (BubbleHost* host = ref.get()) co_await host->openReportDialog(targetId, kind);
}

QCoro::Task<void> confirmDeleteMessage(QPointer<QWidget> context, HostRef ref, QString messageId) {
    bool confirmed = false;
    confirmed = co_await ui::showAlert(context, QStringLiteral("删除消息"),
                                       QStringLiteral("确定删除这条消息吗？仅从你这边删除。"),
                                       QStringLiteral("取消"), QStringLiteral("删除"), true);
    BubbleHost* host = ref.get();
    if (!confirmed || !host) co_return;
    // forAll is false to match the dialog, which promises removal on the user's own side.
    host->sendFrame(QJsonObject{{QStringLiteral("type"), QStringLiteral("message_delete")},
                                {QStringLiteral("messageId"), messageId},
                                {QStringLiteral("forAll"), false}});
}

QCoro::Task<void> confirmRemoveLocalMessage(QPointer<QWidget> context, HostRef ref,
                                            QString pendingId, QString messageId,
                                            MenuResultHandler onResult) {
    bool confirmed = false;
    confirmed = co_await ui::showAlert(context, QStringLiteral("删除消息"),
                                       QStringLiteral("该消息发送失败，将从列表中移除。"),
                                       QStringLiteral("取消"), QStringLiteral("删除"), true);
    BubbleHost* host = ref.get();
    if (!confirmed || !host) co_return;
    // The pending entry is addressed by pendingId, while the result below names the message by
    // messageId. The host is looked up again afterwards because this wait can outlast it too.
    co_await host->deletePendingMessage(pendingId);
    if (!ref.get()) co_return;
    // The same handler also receives the menu's own closing result, so it can be called twice for
    // one menu and has to tell the calls apart by the action.
    if (onResult)
        onResult(QVariantMap{{QStringLiteral("action"), QStringLiteral("remove_local")},
                             {QStringLiteral("messageId"), messageId}});
}

QCoro::Task<void> collectSticker(QPointer<QWidget> context, QString contentText) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(contentText.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        logLine(QStringLiteral("[Sticker]"),
                QStringLiteral("Failed to save sticker ") + error.errorString());
        co_return;
    }
    const QJsonValue url = doc.object().value(L("url"));
    if (!doc.isObject() || url.isUndefined() || url.isNull()) co_return;
    showToast(context, QStringLiteral("收藏中..."));
    StickerAddResult result;
    // With no service registered the default result stays, ok false and no error text, and the
    // fallback failure toast appears.
    if (const auto& add = menuPorts().addStickerFromUrl) result = co_await add(textForm(url));
    // Shown when the request completes, also after the menu has gone.
    if (result.ok)
        showToast(context, QStringLiteral("已添加至收藏表情"), ui::AppToastType::success);
    else
        showToast(context, result.error.value_or(QStringLiteral("收藏失败")),
                  ui::AppToastType::error);
}

double cardWidth() {
    return kMenuCardWidth;
}

// The window under the menu, drawn into one buffer kept between openings: a
// fresh window-sized image on every right click costs more in first-touch
// page faults than the drawing itself. An open menu that still holds the
// previous picture keeps it (the buffer detaches).
QImage snapshotOf(QWidget* window) {
    static QImage buffer;
    const qreal dpr = window->devicePixelRatioF();
    const QSize size = (QSizeF(window->size()) * dpr).toSize();
    if (size.isEmpty()) return {};
    if (buffer.size() != size || buffer.devicePixelRatio() != dpr) {
        buffer = QImage(size, QImage::Format_ARGB32_Premultiplied);
        buffer.setDevicePixelRatio(dpr);
    }
    // The buffer may still hold the previous window picture; without clearing, it would show
    // through wherever the window paints nothing or paints translucently.
    buffer.fill(Qt::transparent);
    window->render(&buffer, QPoint(), QRegion(),
                   QWidget::DrawWindowBackground | QWidget::DrawChildren);
    // The returned image shares the buffer's pixels until one side changes, so a menu has to let
    // go of it (releaseSnapshot) for the next opening to reuse the memory.
    return buffer;
}

// Icons are chosen by the row's label, so a label changed in messageMenuItems must change here and
// in onMessageMenuAction too; an unknown one gets the bin. Points are fractions of the width of
// `r`, which is expected to be square.
void drawItemIcon(QPainter& p, const QString& label, const QRectF& r, const QColor& color) {
    p.save();
    p.setPen(
        QPen(color, std::max(1.2, r.width() / 12), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    const double s = r.width();
    const double x = r.left();
    const double y = r.top();
    QPainterPath path;
    if (label == QStringLiteral("撤回")) {
        path.moveTo(x + s * 0.3, y + s * 0.2);
        path.lineTo(x + s * 0.1, y + s * 0.4);
        path.lineTo(x + s * 0.3, y + s * 0.6);
        path.moveTo(x + s * 0.1, y + s * 0.4);
        path.cubicTo(x + s * 1.0, y + s * 0.35, x + s * 1.0, y + s * 0.9, x + s * 0.45,
                     y + s * 0.88);
    } else if (label == QStringLiteral("复制")) {
        p.drawRoundedRect(QRectF(x + s * 0.32, y + s * 0.1, s * 0.56, s * 0.6), 2, 2);
        path.moveTo(x + s * 0.2, y + s * 0.3);
        path.lineTo(x + s * 0.12, y + s * 0.3);
        path.lineTo(x + s * 0.12, y + s * 0.9);
        path.lineTo(x + s * 0.66, y + s * 0.9);
        path.lineTo(x + s * 0.66, y + s * 0.82);
    } else if (label == QStringLiteral("转文字") || label == QStringLiteral("识别中...")) {
        for (int i = 0; i < 3; ++i) {
            path.moveTo(x + s * 0.15, y + s * (0.25 + 0.25 * i));
            path.lineTo(x + s * (i == 2 ? 0.6 : 0.85), y + s * (0.25 + 0.25 * i));
        }
    } else if (label == QStringLiteral("收藏表情")) {
        for (int i = 0; i < 5; ++i) {
            // Steps of 144 degrees visit every second corner of a pentagon (-90, 54, 198, 342,
            // 486), which gives a five-pointed star starting at the top.
            const double a = (-90 + i * 144) * 3.14159265 / 180;
            const QPointF pt(x + s / 2 + std::cos(a) * s * 0.42,
                             y + s * 0.54 + std::sin(a) * s * 0.42);
            i == 0 ? path.moveTo(pt) : path.lineTo(pt);
        }
        path.closeSubpath();
    } else if (label == QStringLiteral("引用")) {
        path.moveTo(x + s * 0.15, y + s * 0.25);
        path.lineTo(x + s * 0.85, y + s * 0.25);
        path.moveTo(x + s * 0.15, y + s * 0.5);
        path.lineTo(x + s * 0.85, y + s * 0.5);
        path.moveTo(x + s * 0.15, y + s * 0.75);
        path.lineTo(x + s * 0.55, y + s * 0.75);
    } else if (label == QStringLiteral("转发")) {
        path.moveTo(x + s * 0.6, y + s * 0.2);
        path.lineTo(x + s * 0.9, y + s * 0.45);
        path.lineTo(x + s * 0.6, y + s * 0.7);
        path.moveTo(x + s * 0.9, y + s * 0.45);
        path.cubicTo(x + s * 0.4, y + s * 0.45, x + s * 0.1, y + s * 0.55, x + s * 0.1,
                     y + s * 0.9);
    } else if (label == QStringLiteral("多选")) {
        p.drawRoundedRect(QRectF(x + s * 0.12, y + s * 0.12, s * 0.76, s * 0.76), 3, 3);
        path.moveTo(x + s * 0.3, y + s * 0.5);
        path.lineTo(x + s * 0.45, y + s * 0.65);
        path.lineTo(x + s * 0.72, y + s * 0.35);
    } else if (label == QStringLiteral("置顶") || label == QStringLiteral("取消置顶")) {
        path.moveTo(x + s * 0.15, y + s * 0.12);
        path.lineTo(x + s * 0.85, y + s * 0.12);
        path.moveTo(x + s * 0.5, y + s * 0.9);
        path.lineTo(x + s * 0.5, y + s * 0.3);
        path.moveTo(x + s * 0.25, y + s * 0.55);
        path.lineTo(x + s * 0.5, y + s * 0.3);
        path.lineTo(x + s * 0.75, y + s * 0.55);
    } else if (label == QStringLiteral("举报")) {
        path.moveTo(x + s * 0.5, y + s * 0.1);
        path.lineTo(x + s * 0.92, y + s * 0.88);
        path.lineTo(x + s * 0.08, y + s * 0.88);
        path.closeSubpath();
        path.moveTo(x + s * 0.5, y + s * 0.4);
        path.lineTo(x + s * 0.5, y + s * 0.62);
        // The dot of the exclamation mark: a stroke of 0.01 that the round caps widen into a
        // point.
        path.moveTo(x + s * 0.5, y + s * 0.75);
        path.lineTo(x + s * 0.5, y + s * 0.76);
    } else {  // 删除
        path.moveTo(x + s * 0.12, y + s * 0.22);
        path.lineTo(x + s * 0.88, y + s * 0.22);
        path.moveTo(x + s * 0.38, y + s * 0.22);
        path.lineTo(x + s * 0.38, y + s * 0.1);
        path.lineTo(x + s * 0.62, y + s * 0.1);
        path.lineTo(x + s * 0.62, y + s * 0.22);
        path.moveTo(x + s * 0.2, y + s * 0.22);
        path.lineTo(x + s * 0.26, y + s * 0.9);
        path.lineTo(x + s * 0.74, y + s * 0.9);
        path.lineTo(x + s * 0.8, y + s * 0.22);
    }
    p.drawPath(path);
    p.restore();
}

}  // namespace

MessageActionMenu::MessageActionMenu(MessageMenuInputs inputs, BubbleHost* host, QWidget* window,
                                     QWidget* parent)
    : QWidget(parent), in_(std::move(inputs)), window_(window), host_(host) {
    exposePaintedControls(this);  // before anything makes Qt cache a plain interface
    setAccessibleName(QStringLiteral("消息操作"));
    setAttribute(Qt::WA_NoSystemBackground);
    // Without tracking, move events come only while a button is held, and rows would not light up
    // under the pointer.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    if (window) {
        wide_ = isWideLayout(window);
        dark_ = paletteOf(window).isDark();
        // The snapshot is taken before the menu covers the window.
        snapshot_ = snapshotOf(window);
        // Every pixel comes from the snapshot: nothing under the menu is painted again.
        setAttribute(Qt::WA_OpaquePaintEvent, !snapshot_.isNull());
        setGeometry(QRect(QPoint(0, 0), window->size()));
    }
    // Placement measures the content height, so the rows have to exist first, and the geometry
    // above has to be set.
    rebuildItems();
    place();
    anim_.setStartValue(0.0);
    anim_.setEndValue(1.0);
    anim_.setDuration(kOpenMs);
    connect(&anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        t_ = v.toDouble();
        update();
    });
    // finished fires after opening as well; closing_ tells the two apart. reported_ is set before
    // the handler runs, so a dismissal made from inside it does nothing, and no member is used
    // after the handler returns.
    connect(&anim_, &QVariantAnimation::finished, this, [this] {
        if (!closing_) return;
        t_ = 0;
        if (!reported_) {
            reported_ = true;
            releaseSnapshot();
            if (in_.onResult) in_.onResult(pending_);
        }
    });
    hoverAnim_.setStartValue(0.0);
    hoverAnim_.setEndValue(1.0);
    hoverAnim_.setDuration(100);
    connect(&hoverAnim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        hoverT_ = v.toDouble();
        update();
    });
    anim_.start();
}

MessageActionMenu::~MessageActionMenu() = default;

void MessageActionMenu::releaseSnapshot() {
    // Back to the shared buffer; the window paints under the menu again.
    snapshot_ = QImage();
    // Without the snapshot paintEvent no longer covers every pixel, so the promise of opaque
    // painting has to go with it.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

// The result is cached in backdrop_, so later frames reuse the blur; it stays null when there is
// no snapshot.
const QImage& MessageActionMenu::backdrop() const {
    // Blurred on first use: the first frame shows the window unblurred.
    if (backdrop_.isNull() && !snapshot_.isNull()) backdrop_ = blurredBackdrop(snapshot_);
    return backdrop_;
}

QStringList MessageActionMenu::labels() const {
    QStringList out;
    for (const MenuItem& i : items_) out << i.label;
    return out;
}

void MessageActionMenu::rebuildItems() {
    MenuFacts f;
    f.message = in_.message;
    f.isMe = in_.isMe;
    f.canPin = in_.canPin;
    f.pinnedMessageIds = in_.pinnedMessageIds;
    f.messageId = in_.messageId;
    f.hasTranscript = menuPorts().hasTranscript && menuPorts().hasTranscript(in_.messageId);
    f.busy = busy_;
    items_ = messageMenuItems(f);
}

double MessageActionMenu::itemHeight() const {
    return wide_ ? 34 : scaledHeight(48);
}

// Must agree with itemRect: 6 of padding at each end and 9 for each divider. Eight wide rows with
// one divider make 8 * 34 + 9 + 12 = 293.
double MessageActionMenu::contentHeight() const {
    const double dividers = std::count_if(items_.begin(), items_.end(),
                                          [](const MenuItem& i) { return i.dividerBefore; });
    return items_.size() * itemHeight() + dividers * 9 + 12;
}

void MessageActionMenu::place() {
    PlacementInput p;
    p.window = QSizeF(size());
    p.bubble = QRectF(in_.bubbleOrigin, in_.bubbleSize);
    p.isMe = in_.isMe;
    p.wide = wide_;
    p.pointer = in_.pointerPosition;
    p.cardHeight = contentHeight();
    placement_ = placeMessageMenu(p);
}

QRectF MessageActionMenu::cardRect() const {
    const double h = std::min(contentHeight(), placement_.maxHeight);
    // With only a right edge given, the left is that minus the width: 500 gives 300. With neither,
    // the card starts at 0.
    const double left =
        placement_.left ? *placement_.left : placement_.right.value_or(cardWidth()) - cardWidth();
    // A card above the pointer or bubble keeps its bottom where a card of the
    // full height would end; a shorter one would otherwise float far above.
    const double top =
        placement_.above ? placement_.top + placement_.maxHeight - h : placement_.top;
    return {left, top, cardWidth(), h};
}

QRectF MessageActionMenu::itemRect(int index) const {
    if (index < 0 || index >= items_.size()) return {};
    const QRectF card = cardRect();
    double y = card.top() + 6 - scroll_;
    // The 9 of a divider goes above the row that asks for it. With a divider before row 2 on a
    // wide layout, that row starts 6 + 34 + 34 + 9 = 83 below the card's top, less the scroll.
    for (int i = 0; i < index; ++i) y += itemHeight() + (items_.at(i + 1).dividerBefore ? 9 : 0);
    if (index == 0 && items_.at(0).dividerBefore) y += 9;
    return {card.left() + 6, y, card.width() - 12, itemHeight()};
}

int MessageActionMenu::itemAt(QPointF pos) const {
    // Rows scrolled out of the card are clipped when painted but keep their rectangles, so the
    // card is tested first to keep them from being hit. Padding and divider gaps give -1.
    if (!cardRect().contains(pos)) return -1;
    for (int i = 0; i < items_.size(); ++i)
        if (itemRect(i).contains(pos)) return i;
    return -1;
}

QString MessageActionMenu::controlName(int index) const {
    return index >= 0 && index < items_.size() ? items_.at(index).label : QString();
}

bool MessageActionMenu::controlEnabled(int index) const {
    return index >= 0 && index < items_.size() && items_.at(index).enabled;
}

void MessageActionMenu::activateControl(int index) {
    if (!controlEnabled(index)) return;  // 40 % and no reaction
    onMessageMenuAction(items_.at(index).label);
}

void MessageActionMenu::giveFocusBack() {
    // Before the action's own follow-up (a dialog, a picker, the input for a
    // quote) takes it, and unless something else took it meanwhile.
    QWidget* focus = QApplication::focusWidget();
    if (focus && focus != this) return;
    if (focusReturn_ && focusReturn_->isVisible() && !isAncestorOf(focusReturn_))
        focusReturn_->setFocus(Qt::PopupFocusReason);
}

// Two ways to close: immediate reports and finishes here, otherwise the result waits in pending_
// for the closing animation, whose finished handler reports it. reported_ allows one closing
// report per menu. An immediate call during the fade still goes through, and its result replaces
// the waiting one.
void MessageActionMenu::dismissMessageMenu(const MenuResult& result, bool immediate) {
    if (reported_) return;
    // Just on the first call: by a second one, a dialog opened by the action may already own the
    // focus.
    if (!closing_) giveFocusBack();
    if (immediate) {
        closing_ = true;
        anim_.stop();
        t_ = 0;
        reported_ = true;
        releaseSnapshot();
        if (in_.onResult) in_.onResult(result);
        return;
    }
    if (closing_) return;
    closing_ = true;
    pending_ = result;
    anim_.stop();
    anim_.setDuration(kCloseMs);
    anim_.setDirection(QAbstractAnimation::Backward);
    anim_.setCurrentTime(qRound(t_ * kCloseMs));
    anim_.start();
}

void MessageActionMenu::sendMessageRecall(BubbleHost& host, const QString& messageId) {
    host.sendFrame(QJsonObject{{QStringLiteral("type"), QStringLiteral("message_recall")},
                               {QStringLiteral("messageId"), messageId}});
}

void MessageActionMenu::sendMessageForward(BubbleHost& host, const QString& messageId,
                                           const QString& toConversationId) {
    host.sendFrame(QJsonObject{{QStringLiteral("type"), QStringLiteral("message_forward")},
                               {QStringLiteral("messageId"), messageId},
                               {QStringLiteral("toConversationId"), toConversationId}});
}

// Keeps the menu open until the service answers, then closes it with a default result or
// "asr_failed". With neither port filled, ok stays false and the menu starts closing as failed
// right away.
QCoro::Task<void> MessageActionMenu::transcribe() {
    busy_ = true;
    // busy_ swaps the transcribe row for a disabled one with the progress label, which also blocks
    // a second start.
    rebuildItems();
    update();
    QPointer<MessageActionMenu> self(this);
    bool ok = false;
    if (const auto& text = menuPorts().transcribeText) {
        const QString messageId = in_.messageId;
        const std::optional<QString> result = co_await text(in_.voiceUrl);
        // A menu closed meanwhile drops the result.
        if (!self) co_return;
        // No value means failure. An empty text still counts as success and is stored as a notice
        // that nothing was heard.
        ok = result.has_value();
        if (ok && menuPorts().storeTranscript)
            menuPorts().storeTranscript(
                messageId, result->isEmpty() ? QStringLiteral("什么也没有听到～") : *result);
    } else if (const auto& run = menuPorts().transcribe) {
        // By the contract in MenuPorts this service stores the text itself, so closing the menu
        // during the wait does not discard it here.
        ok = co_await run(in_.voiceUrl, in_.messageId);
    }
    if (!self) co_return;
    dismissMessageMenu(ok ? MenuResult() : MenuResult(QStringLiteral("asr_failed")));
}

// Three kinds of row: transcribing leaves the menu open, quote and multi-select hand an action
// name to the result handler, and the rest start closing the menu and then act on their own. The
// closing_ test keeps a second click during the fade from acting again.
void MessageActionMenu::onMessageMenuAction(const QString& label) {
    if (closing_) return;
    // Taken now because the coroutines below go on after the menu has closed; they get copies and
    // guarded pointers instead of the menu.
    const QString id = in_.messageId;
    HostRef ref(host_);
    QPointer<QWidget> context = window_;
    if (label == QStringLiteral("转文字")) {
        if (!busy_) transcribe();
        return;
    }
    if (label == QStringLiteral("引用")) {
        dismissMessageMenu(QVariantMap{{QStringLiteral("action"), QStringLiteral("reply")}});
        return;
    }
    if (label == QStringLiteral("多选")) {
        dismissMessageMenu(QVariantMap{{QStringLiteral("action"), QStringLiteral("multiselect")}});
        return;
    }
    dismissMessageMenu();
    if (label == QStringLiteral("转发")) {
        forwardFlow(ref, in_.conversationId, id);
    } else if (label == QStringLiteral("举报")) {
        // Reports the sender if known, else the message: senderId "u7" gives ("u7", "USER"), while
        // a missing, empty or non-string one gives the message id with "MESSAGE".
        const QJsonValue sender = in_.message.value(L("senderId"));
        if (sender.isString() && !sender.toString().isEmpty())
            reportFlow(ref, sender.toString(), QStringLiteral("USER"));
        else
            reportFlow(ref, id, QStringLiteral("MESSAGE"));
    } else if (label == QStringLiteral("置顶")) {
        if (in_.onPin) in_.onPin(id);
    } else if (label == QStringLiteral("取消置顶")) {
        if (in_.onUnpin) in_.onUnpin(id);
    } else if (label == QStringLiteral("撤回")) {
        if (host_) sendMessageRecall(*host_, id);
    } else if (label == QStringLiteral("收藏表情")) {
        collectSticker(context, bodyTextOf(in_.message));
    } else if (label == QStringLiteral("复制")) {
        QGuiApplication::clipboard()->setText(bodyTextOf(in_.message));
        showToast(context, QStringLiteral("已复制"));
    } else if (label == QStringLiteral("删除")) {
        // Asks the same function that enabled the row, about the same message, so the dialog fits
        // what the row offered.
        switch (deleteKindOf(in_.message)) {
            case DeleteKind::removeLocal: {
                // The outbox row is keyed by the client id.
                const QJsonValue client = in_.message.value(L("clientMessageId"));
                const QString pendingId =
                    client.isString() && !client.toString().isEmpty() ? client.toString() : id;
                confirmRemoveLocalMessage(context, ref, pendingId, id, in_.onResult);
                break;
            }
            case DeleteKind::forMe:
                confirmDeleteMessage(context, ref, id);
                break;
            case DeleteKind::unavailable:
                break;
        }
    }
}

void MessageActionMenu::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    place();
}

void MessageActionMenu::setHovered(int index) {
    // Moves inside one row return here, so the highlight's fade is not restarted with each mouse
    // event.
    if (index == hovered_) return;
    hovered_ = index;
    hoverT_ = 0;
    hoverAnim_.stop();
    if (index >= 0) hoverAnim_.start();
    setCursor(index >= 0 && wide_ && controlEnabled(index) ? Qt::PointingHandCursor
                                                           : Qt::ArrowCursor);
    update();
}

void MessageActionMenu::mouseMoveEvent(QMouseEvent* e) {
    setHovered(itemAt(e->position()));
}

void MessageActionMenu::leaveEvent(QEvent*) {
    setHovered(-1);
}

void MessageActionMenu::mousePressEvent(QMouseEvent* e) {
    // Remembered for the release: closing takes both press and release on the backdrop, so a drag
    // from the card to the outside leaves the menu open.
    pressedOnBackdrop_ = !cardRect().contains(e->position());
}

void MessageActionMenu::mouseReleaseEvent(QMouseEvent* e) {
    if (closing_) return;
    const QPointF pos = e->position();
    if (!cardRect().contains(pos)) {
        if (!pressedOnBackdrop_) return;
        // A tap on the backdrop (a secondary click too, on wide layouts)
        // closes at once with no result.
        if (e->button() == Qt::LeftButton || (wide_ && e->button() == Qt::RightButton))
            dismissMessageMenu({}, true);
        return;
    }
    if (e->button() != Qt::LeftButton) return;
    activateControl(itemAt(pos));
}

void MessageActionMenu::wheelEvent(QWheelEvent* e) {
    const double overflow = std::max(0.0, contentHeight() - cardRect().height());
    if (overflow <= 0) return;
    // A usual wheel notch is 120, so one notch moves the rows by 30. Turning towards the user
    // gives a negative delta and raises scroll_, up to the hidden height.
    scroll_ = std::clamp(scroll_ - e->angleDelta().y() / 4.0, 0.0, overflow);
    update();
}

// Qt calls this for Tab and Shift+Tab, and the arrow keys use it too. It wraps around at the ends
// and passes over disabled rows.
bool MessageActionMenu::focusNextPrevChild(bool next) {
    const int n = static_cast<int>(items_.size());
    for (int step = 1; step <= n; ++step) {
        // Adding n keeps the remainder from going negative. With 8 rows and nothing focused,
        // forward gives (-1 + 1 + 8) % 8 = 0 and backward (0 - 1 + 8) % 8 = 7. With no rows the
        // loop does not run, so there is no division by zero.
        const int i = ((focused_ < 0 ? (next ? -1 : 0) : focused_) + (next ? step : -step) + n) % n;
        if (controlEnabled(i)) {
            focused_ = i;
            notifyControlFocus(this, i);
            update();
            return true;
        }
    }
    return true;  // focus stays inside the menu while it is open
}

void MessageActionMenu::keyPressEvent(QKeyEvent* e) {
    switch (e->key()) {
        case Qt::Key_Escape:
            // During the fade Escape is swallowed, so the result already waiting in pending_ is
            // kept.
            if (!closing_) dismissMessageMenu({}, true);
            return;
        case Qt::Key_Down:
            focusNextPrevChild(true);
            return;
        case Qt::Key_Up:
            focusNextPrevChild(false);
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            activateControl(focused_);
            return;
        default:
            QWidget::keyPressEvent(e);
    }
}

void MessageActionMenu::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // base drives the opacities; pop, eased once more from it, drives the sizes of bubble and
    // card.
    const double base = ui::easeOut().valueForProgress(std::clamp(t_, 0.0, 1.0));
    const double pop = ui::easeOutBack().valueForProgress(base);

    // 1. The window as it was, then over it the window blurred and dimmed,
    // fading in.
    if (!snapshot_.isNull()) {
        // Copies the pixels instead of blending: an opaque widget starts with undefined contents,
        // which translucent parts of the snapshot would let through.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(QRectF(rect()), snapshot_);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    if (base > 0) {
        p.setOpacity(base);
        // Reached only once base is above 0, so a frame at the very start does not pay for the
        // blur.
        if (!backdrop().isNull()) p.drawImage(QRectF(rect()), backdrop_);
        p.fillRect(rect(), QColor(0, 0, 0, qRound(255 * 0.3)));
        p.setOpacity(1);
    }

    // 2. The bubble again at its place.
    if (!in_.bubbleCopy.isNull()) {
        const QRectF r(in_.bubbleOrigin, in_.bubbleSize);
        p.save();
        const double s = std::lerp(0.95, 1.0, pop);
        p.translate(r.center());
        p.scale(s, s);
        p.translate(-r.center());
        p.drawPixmap(r, in_.bubbleCopy, QRectF(in_.bubbleCopy.rect()));
        p.restore();
    }

    // 3. The card, growing from the corner nearest the bubble.
    const QRectF card = cardRect();
    const QPointF pivot(in_.isMe ? card.right() : card.left(),
                        placement_.above ? card.bottom() : card.top());
    const double s = std::lerp(0.8, 1.0, pop);
    p.save();
    p.setOpacity(base);
    p.translate(pivot);
    p.scale(s, s);
    p.translate(-pivot);
    const double radius = 12;
    const double shadowAlpha = dark_ ? 0.4 : 0.12;
    p.setPen(Qt::NoPen);
    // A soft shadow from eight stacked rectangles: the outermost edge is covered once, the area
    // next to the card eight times. On the light theme each has alpha 255 * 0.12 / 8, about 4, and
    // on the dark one about 13.
    for (int i = 8; i >= 1; --i) {
        p.setBrush(QColor(0, 0, 0, qRound(255 * shadowAlpha / 8)));
        p.drawRoundedRect(card.translated(0, 4).adjusted(-i, -i, i, i), radius + i, radius + i);
    }
    p.setBrush(dark_ ? QColor(0x1C, 0x21, 0x28) : QColor(Qt::white));
    p.drawRoundedRect(card, radius, radius);
    QPainterPath clip;
    clip.addRoundedRect(card, radius, radius);
    // Cuts off rows scrolled beyond the card and keeps them inside its rounded corners; the
    // restore at the end lifts it.
    p.setClipPath(clip, Qt::IntersectClip);
    const AppPalette palette(dark_);
    for (int i = 0; i < items_.size(); ++i) {
        const MenuItem& item = items_.at(i);
        const QRectF r = itemRect(i);
        if (item.dividerBefore) {
            p.setPen(QPen(palette.divider(), 1));
            // Half of the 9 gap above the row puts the line in its middle.
            p.drawLine(QPointF(card.left() + 12, r.top() - 4.5),
                       QPointF(card.right() - 12, r.top() - 4.5));
        }
        p.save();
        // setOpacity replaces the current value, so the fade has to be multiplied in: a disabled
        // row at base 0.5 gets 0.5 * 0.4 = 0.2.
        p.setOpacity(base * (item.enabled ? 1.0 : 0.4));
        if (i == hovered_ && item.enabled) {
            p.setPen(Qt::NoPen);
            p.setBrush(withOpacity(
                palette.hover() == palette.surface() ? QColor(0, 0, 0) : palette.hover(), hoverT_));
            p.drawRoundedRect(r, 8, 8);
        }
        const QColor color = item.color.isValid() ? item.color : palette.textPrimary();
        if (wide_) {
            const double icon = 16;
            drawItemIcon(p, item.label,
                         QRectF(r.left() + 10, r.center().y() - icon / 2, icon, icon), color);
            p.setFont(bodyFont(13));
            p.setPen(color);
            p.drawText(r.adjusted(10 + icon + 10, 0, -10, 0), Qt::AlignVCenter | Qt::AlignLeft,
                       item.label);
        } else {
            const double icon = scaledWidth(20);
            p.setFont(bodyFont(16, 500));
            p.setPen(color);
            p.drawText(r.adjusted(scaledWidth(14), 0, -icon - scaledWidth(14), 0),
                       Qt::AlignVCenter | Qt::AlignLeft, item.label);
            drawItemIcon(
                p, item.label,
                QRectF(r.right() - scaledWidth(14) - icon, r.center().y() - icon / 2, icon, icon),
                color);
        }
        if (hasFocus() && focused_ == i) {
            p.setPen(QPen(accentBlue(), 1.5));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(r.adjusted(1, 1, -1, -1), 8, 8);
        }
        p.restore();
    }
    p.restore();
}

}  // namespace zelvora::render
