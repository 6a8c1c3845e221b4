/*
 * Draws a voice message and turns taps and drags into calls on the shared VoicePlayer. The message
 * is parsed once, while play state, progress and transcript are read afresh from the player and
 * the transcript store whenever they are needed. Signals from both lead to changed(), which lays
 * the bubble out again before outside listeners hear of it. Painting and hit testing share the
 * same rect functions, so the two agree. layout() has to run before paint(), which takes the
 * transcript's area from the stored size.
 */
#include "render/voice_bubble.h"

#include <QFontMetricsF>
#include <QHash>
#include <QJsonDocument>
#include <QPainter>
#include <cmath>

#include "render/content_type.h"
#include "render/media_bodies.h"
#include "render/media_glyphs.h"
#include "render/message_content_builder.h"
#include "render/record_fields.h"
#include "render/render_metrics.h"
#include "render/speech_to_text.h"
#include "render/voice_player.h"
#include "store/database_service.h"
#include "store/message_dao.h"
#include "ui/tokens.h"

namespace zelvora::render {

namespace {
using L = QLatin1StringView;

std::function<DatabaseService*()>& voiceDatabaseSource() {
    static std::function<DatabaseService*()> source;
    return source;
}

// What the store said about voices this run, so a bubble rebuilt for a new
// width neither asks again nor flashes the dot.
QHash<QString, bool>& knownListened() {
    // Keyed by message id. A false from the store is kept too, until tapPlay() overwrites it with
    // true.
    static QHash<QString, bool> known;
    return known;
}

QFont voiceTimeFont() {
    return bodyFont(11);
}
QFont voiceTranscriptFont() {
    return bodyFont(12);
}
QFont voiceButtonFont() {
    return bodyFont(12, 500);
}
double voiceRowHeight() {
    return scaledHeight(44);
}
double voiceGap() {
    return scaledWidth(6);
}
double voiceTranscribeWidth() {
    return QFontMetricsF(voiceButtonFont()).horizontalAdvance(QStringLiteral("转文字")) +
           scaledWidth(16);
}
}  // namespace

// Text that fails to parse as JSON is the address itself, and empty text leaves the url unset.
// JSON that is not an object, such as an array, gives no url, and such a bubble offers nothing to
// tap.
VoiceContent parseVoiceContent(const QJsonObject& message) {
    const QString text = bodyTextOf(message);
    VoiceContent v;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        if (!text.isEmpty()) v.url = text;
        return v;
    }
    if (!doc.isObject()) return v;
    const QJsonObject o = doc.object();
    const QJsonValue url = o.value(L("url"));
    const QJsonValue duration = o.value(L("duration"));
    // Absent and null pass for both fields, so {"duration": 7} gives 7 seconds and no url. A wrong
    // type in either, as in {"duration": "7"}, makes the whole text the address.
    const bool urlOk = url.isString() || url.isUndefined() || url.isNull();
    const bool durationOk = duration.isDouble() || duration.isUndefined() || duration.isNull();
    if (!urlOk || !durationOk) {
        v.url = text;
        return v;
    }
    if (url.isString()) v.url = url.toString();
    if (duration.isDouble()) v.duration = int(std::trunc(duration.toDouble()));
    return v;
}

// Grows fast for short voices and flattens out for long ones: about 156 at 1 s, 232 at 20 s and
// just under 280 at 120 s. Zero and negative lengths are as wide as 1 s.
double voiceBubbleDesignWidth(int seconds) {
    const double d = std::clamp(seconds, 1, 120);
    return 150 + 130 * (1 - std::exp(-d / 20));
}

// Minutes are not split into hours, so 3600 gives "60:00". A negative length counts as 0.
QString voiceDurationText(int seconds) {
    seconds = std::max(0, seconds);
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

void installVoiceServices(std::function<DatabaseService*()> database) {
    voiceDatabaseSource() = std::move(database);
}

// listened_ starts as true, so a peer's bubble shows no dot until the hash or the database says
// the voice is unheard. Own voices are not looked up.
VoiceMessageBubble::VoiceMessageBubble(QJsonObject message, bool isMe, bool dark)
    : message_(std::move(message)), isMe_(isMe), dark_(dark) {
    voice_ = parseVoiceContent(message_);
    messageId_ = messageIdOf(message_);
    mayPlayLocal_ = mayShowLocalMedia(message_);
    if (voice_.url && voice_.url->startsWith(QLatin1String("http")))
        VoicePlayer::instance().prefetchVoice(*voice_.url);
    connect(&VoicePlayer::instance(), &VoicePlayer::stateChanged, this,
            [this](const VoicePlaybackState& s) {
                // Redrawn while the player is about this voice, and once more
                // when it turns to another.
                const bool ours = voice_.url && s.url == *voice_.url;
                if (ours || wasCurrent_) Q_EMIT changed();
                wasCurrent_ = ours;
            });
    // A transcript or the dot changes the size: laid out again before the
    // bubble hears of it, so the row takes the new height.
    connect(
        this, &VoiceMessageBubble::changed, this,
        [this] {
            // maxWidth_ is 0 until the first layout(), when there is no width to work with yet. Qt
            // calls slots in the order of connection, so this one, connected in the constructor,
            // comes ahead of outside listeners.
            if (maxWidth_ > 0) layout(maxWidth_);
        },
        Qt::DirectConnection);
    connect(&VoiceTranscriptStore::instance(), &VoiceTranscriptStore::changed, this,
            &VoiceMessageBubble::changed);
    if (!isMe_ && !messageId_.isEmpty()) {
        if (const auto it = knownListened().constFind(messageId_); it != knownListened().cend()) {
            listened_ = *it;
        } else if (DatabaseService* db =
                       voiceDatabaseSource() ? voiceDatabaseSource()() : nullptr) {
            // The lambda captures nothing, because the coroutine outlives the lambda object. What
            // it needs comes as parameters, which are kept in the coroutine's frame until it ends.
            [](DatabaseService* db, QString id, std::weak_ptr<bool> alive,
               VoiceMessageBubble* self) -> QCoro::Task<void> {
                const bool heard = co_await db->messages().isVoiceListened(id);
                knownListened().insert(id, heard);
                // self may be touched only while alive_ exists. The hash is written before this
                // check, so the answer serves the next bubble even when this one is gone.
                if (alive.expired() || heard) co_return;
                self->listened_ = false;
                Q_EMIT self->changed();
            }(db, messageId_, alive_, this);
        }
    }
}

VoiceMessageBubble::~VoiceMessageBubble() = default;

double VoiceMessageBubble::bubbleWidth() const {
    return scaledWidth(voiceBubbleDesignWidth(voice_.duration));
}

std::optional<QString> VoiceMessageBubble::transcript() const {
    if (messageId_.isEmpty()) return std::nullopt;
    return VoiceTranscriptStore::instance().transcriptOf(messageId_);
}

// Compares addresses, not messages: two bubbles with the same url both show as playing.
bool VoiceMessageBubble::playing() const {
    const VoicePlaybackState& s = VoicePlayer::instance().state();
    return voice_.url && s.url == *voice_.url && s.isPlaying;
}

bool VoiceMessageBubble::loading() const {
    const VoicePlaybackState& s = VoicePlayer::instance().state();
    return voice_.url && s.url == *voice_.url && s.isLoading;
}

double VoiceMessageBubble::progress() const {
    const VoicePlaybackState& s = VoicePlayer::instance().state();
    return voice_.url && s.url == *voice_.url ? std::clamp(s.progress, 0.0, 1.0) : 0.0;
}

// An own voice has the button on its left, which shifts the bubble right. Once a transcript exists
// the button is gone and the bubble starts at 0.
QRectF VoiceMessageBubble::bubbleRect() const {
    const double w = bubbleWidth();
    const bool button = !transcript().has_value();
    if (isMe_) {
        const double left = button ? voiceTranscribeWidth() + voiceGap() : 0;
        return QRectF(left, 0, w, voiceRowHeight());
    }
    return QRectF(0, 0, w, voiceRowHeight());
}

QRectF VoiceMessageBubble::dotRect() const {
    const QRectF b = bubbleRect();
    const double d = scaledWidth(8);
    return QRectF(b.right() + voiceGap(), b.center().y() - d / 2, d, d);
}

// An empty rect means no button. For a peer's voice the order is bubble, dot, button: at a scale
// of 1, a bubble 200 wide puts the dot at 206 to 214 and the button at 220, or at 206 without the
// dot.
QRectF VoiceMessageBubble::buttonRect() const {
    if (transcript().has_value()) return {};
    const QRectF b = bubbleRect();
    const double w = voiceTranscribeWidth();
    const double h = scaledHeight(26);
    if (isMe_) return QRectF(0, b.center().y() - h / 2, w, h);
    double left = b.right() + voiceGap();
    if (!listened_) left = dotRect().right() + voiceGap();
    return QRectF(left, b.center().y() - h / 2, w, h);
}

// Ends before room for "00:00" plus 12, whatever the real length reads, so the track doesn't
// depend on the digits shown. The height of 12 is the thumb's diameter. At least 1 wide, since
// positions are divided by the width.
QRectF VoiceMessageBubble::barRect() const {
    const QRectF b = bubbleRect();
    const double left = b.left() + scaledWidth(8) + scaledWidth(32) + scaledWidth(8);
    const double timeW =
        QFontMetricsF(voiceTimeFont()).horizontalAdvance(QStringLiteral("00:00")) + scaledWidth(12);
    return QRectF(left, b.center().y() - 6, std::max(1.0, b.right() - timeW - left), 12);
}

QSizeF VoiceMessageBubble::layout(double maxWidth) {
    maxWidth_ = maxWidth;
    double w = bubbleWidth();
    // These two conditions mirror buttonRect() and the dot in paint(); a change to one has to be
    // made in the others.
    if (!transcript()) w += voiceGap() + voiceTranscribeWidth();
    if (!isMe_ && !listened_) w += voiceGap() + scaledWidth(8);
    double h = voiceRowHeight();
    if (const auto t = transcript()) {
        // The text wraps at the row's width or at maxWidth, whichever is smaller. A word too long
        // to break can widen the row, up to maxWidth.
        const QFontMetricsF fm(voiceTranscriptFont());
        const QRectF r = fm.boundingRect(QRectF(0, 0, std::max(1.0, std::min(maxWidth, w)), 1e6),
                                         Qt::TextWordWrap, *t);
        h += scaledHeight(4) + std::ceil(r.height());
        w = std::max(w, std::min(maxWidth, r.width()));
    }
    // Held to maxWidth unless the bubble alone is wider: with maxWidth 200, a row of 300 and a
    // bubble of 232, the width is 232.
    size_ = QSizeF(std::ceil(std::min(w, std::max(maxWidth, bubbleWidth()))), std::ceil(h));
    return size_;
}

void VoiceMessageBubble::paint(QPainter& p, QPointF topLeft, const ContentPaintState& state) {
    p.save();
    p.translate(topLeft);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF b = bubbleRect();
    const QColor blue = dark_ ? QColor(0x02, 0x60, 0xD4) : QColor(0x02, 0x72, 0xFC);
    const QColor fill =
        isMe_ ? blue : (dark_ ? QColor(0x2C, 0x2C, 0x2E) : QColor(0xF0, 0xF1, 0xF3));
    const QColor fg =
        isMe_ ? QColor(Qt::white) : (dark_ ? QColor(0xEE, 0xEE, 0xEE) : QColor(0x33, 0x33, 0x33));
    p.setPen(QPen(dark_ ? QColor(0x3A, 0x3A, 0x3C) : QColor(0xE5, 0xE5, 0xEA), 1));
    p.setBrush(fill);
    // The pen straddles its path, so half a unit inwards keeps the 1 unit border inside the
    // bubble.
    p.drawRoundedRect(b.adjusted(0.5, 0.5, -0.5, -0.5), scaledRadius(16), scaledRadius(16));
    // The play button.
    const double side = scaledWidth(32);
    const QRectF play(b.left() + scaledWidth(8), b.center().y() - side / 2, side, side);
    p.setPen(Qt::NoPen);
    p.setBrush(isMe_ ? QColor(255, 255, 255, 56) : withOpacity(QColor(0x02, 0x72, 0xFC), 0.12));
    p.drawEllipse(play);
    const QColor glyph = isMe_ ? QColor(Qt::white) : QColor(0x02, 0x72, 0xFC);
    const QRectF g = play.adjusted(side * 0.3, side * 0.3, -side * 0.3, -side * 0.3);
    if (loading()) {
        paintProgressRing(p, g, -1, 2, QColor(0, 0, 0, 0), glyph);
    } else if (playing()) {
        p.setBrush(glyph);
        // Two pause bars, mirrored about the middle: on a glyph 10 wide they cover 1 to 3.8 and
        // 6.2 to 9.
        p.drawRect(QRectF(g.left() + g.width() * 0.1, g.top(), g.width() * 0.28, g.height()));
        p.drawRect(QRectF(g.right() - g.width() * 0.38, g.top(), g.width() * 0.28, g.height()));
    } else {
        paintPlayTriangle(p, g, glyph);
    }
    // Progress: track 3, thumb radius 6.
    const QRectF bar = barRect();
    const double y = bar.center().y();
    const QColor track = isMe_ ? QColor(255, 255, 255, 77) : QColor(0, 0, 0, 31);
    const QColor done = isMe_ ? QColor(Qt::white) : QColor(0x02, 0x72, 0xFC);
    p.setBrush(track);
    p.drawRoundedRect(QRectF(bar.left(), y - 1.5, bar.width(), 3), 1.5, 1.5);
    const double x = bar.left() + bar.width() * progress();
    p.setBrush(done);
    p.drawRoundedRect(QRectF(bar.left(), y - 1.5, x - bar.left(), 3), 1.5, 1.5);
    p.drawEllipse(QPointF(x, y), 6, 6);
    // The length.
    p.setFont(voiceTimeFont());
    p.setPen(withOpacity(fg, 0.7));
    p.drawText(QRectF(bar.right() + scaledWidth(4), b.top(),
                      b.right() - bar.right() - scaledWidth(8), b.height()),
               Qt::AlignRight | Qt::AlignVCenter, voiceDurationText(voice_.duration));
    if (!isMe_ && !listened_) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xF4, 0x43, 0x36));
        p.drawEllipse(dotRect());
    }
    if (const QRectF btn = buttonRect(); !btn.isEmpty()) {
        p.setPen(Qt::NoPen);
        p.setBrush(dark_ ? QColor(0x2C, 0x2C, 0x2E) : QColor(0xF0, 0xF1, 0xF3));
        p.drawRoundedRect(btn, btn.height() / 2, btn.height() / 2);
        if (busy_) {
            const double s = btn.height() * 0.5;
            paintProgressRing(p, QRectF(btn.center().x() - s / 2, btn.center().y() - s / 2, s, s),
                              -1, 1.5, QColor(0, 0, 0, 0), QColor(0x02, 0x72, 0xFC));
        } else {
            p.setFont(voiceButtonFont());
            p.setPen(QColor(0x02, 0x72, 0xFC));
            p.drawText(btn, Qt::AlignCenter, QStringLiteral("转文字"));
        }
        // focusedElement counts in the order of elements(): 0 is the bubble, 1 the button.
        // Reordering that list means changing these numbers.
        if (state.focusedElement == 1) {
            p.setPen(QPen(accentBlue(), 2));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(btn, btn.height() / 2, btn.height() / 2);
        }
    }
    if (state.focusedElement == 0) {
        p.setPen(QPen(accentBlue(), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(b.adjusted(1, 1, -1, -1), scaledRadius(16), scaledRadius(16));
    }
    if (const auto t = transcript()) {
        p.setFont(voiceTranscriptFont());
        p.setPen(QColor(0x8E, 0x8E, 0x93));
        // Begins below the same gap that layout() added. The size is the stored one, so a new
        // transcript needs a layout() first.
        const QRectF area(0, voiceRowHeight() + scaledHeight(4), size_.width(),
                          size_.height() - voiceRowHeight() - scaledHeight(4));
        p.drawText(area, Qt::TextWordWrap | (isMe_ ? Qt::AlignRight : Qt::AlignLeft), *t);
    }
    p.restore();
}

QList<ContentElement> VoiceMessageBubble::elements() const {
    QList<ContentElement> out;
    if (!voice_.url) return out;
    out << ContentElement{ContentHit{ContentHit::Kind::body, {}, playPart}, bubbleRect(),
                          playing() ? QStringLiteral("暂停语音") : QStringLiteral("播放语音")};
    if (const QRectF btn = buttonRect(); !btn.isEmpty())
        out << ContentElement{ContentHit{ContentHit::Kind::body, {}, transcribePart}, btn,
                              QStringLiteral("转文字")};
    return out;
}

// The bar lies within the bubble, so it is tested before it, with 6 more above and below for a
// target 24 high. While the voice can't be sought, a press on the bar falls through to play.
ContentHit VoiceMessageBubble::hitTest(QPointF local) const {
    if (!voice_.url) return {};
    if (const QRectF btn = buttonRect(); !btn.isEmpty() && btn.contains(local))
        return ContentHit{ContentHit::Kind::body, {}, transcribePart};
    if (barRect().adjusted(0, -6, 0, 6).contains(local) && seekable()) {
        // The hit names only the part, so the x is kept here for activate().
        lastHitX_ = local.x();
        return ContentHit{ContentHit::Kind::body, {}, seekPart};
    }
    if (bubbleRect().contains(local)) return ContentHit{ContentHit::Kind::body, {}, playPart};
    return {};
}

bool VoiceMessageBubble::startsDrag(QPointF local) const {
    return voice_.url && barRect().adjusted(0, -6, 0, 6).contains(local) && seekable();
}

void VoiceMessageBubble::dragTo(QPointF local) {
    const QRectF bar = barRect();
    // With the bar at 48 and 100 wide, x 98 gives 0.5. A drag past an end leaves the range 0 to 1,
    // and seekVoice() clamps it.
    seekTo((local.x() - bar.left()) / std::max(1.0, bar.width()));
}

bool VoiceMessageBubble::seekable() const {
    const VoicePlaybackState& s = VoicePlayer::instance().state();
    return voice_.url && s.url == *voice_.url && !s.isLoading &&
           VoicePlayer::instance().durationMs() >= 1;
}

void VoiceMessageBubble::activate(const ContentHit& hit, const ContentContext&) {
    if (hit.kind != ContentHit::Kind::body) return;
    switch (hit.part) {
        case playPart:
            tapPlay();
            return;
        case seekPart: {
            const QRectF bar = barRect();
            // Uses the x of the latest seek hit, so hitTest() has to come before this call.
            seekTo((lastHitX_ - bar.left()) / std::max(1.0, bar.width()));
            return;
        }
        case transcribePart:
            transcribe();
            return;
        default:
            return;
    }
}

// The toggle runs on as a coroutine, so marking the voice as heard doesn't wait for playback to
// begin.
void VoiceMessageBubble::tapPlay() {
    if (!voice_.url) return;
    VoicePlayer::instance().toggleVoicePlayback(*voice_.url, mayPlayLocal_);
    if (listened_ || messageId_.isEmpty() || isMe_) return;
    DatabaseService* db = voiceDatabaseSource() ? voiceDatabaseSource()() : nullptr;
    if (!db) return;
    [](DatabaseService* db, QString id, std::weak_ptr<bool> alive,
       VoiceMessageBubble* self) -> QCoro::Task<void> {
        co_await db->messages().markVoiceListened(id);
        knownListened().insert(id, true);
        if (alive.expired()) co_return;
        // Set only after the database write, so the dot stays until the mark is stored.
        self->listened_ = true;
        Q_EMIT self->changed();
    }(db, messageId_, alive_, this);
}

// busy_ blocks a second request while the first one runs, and an existing transcript blocks it
// too.
void VoiceMessageBubble::transcribe() {
    if (!voice_.url || busy_ || transcript()) return;
    busy_ = true;
    Q_EMIT changed();
    [](QString url, QString id, std::weak_ptr<bool> alive,
       VoiceMessageBubble* self) -> QCoro::Task<void> {
        AsrService service;
        const std::optional<QString> text = co_await service.transcribeVoice(url);
        if (alive.expired()) co_return;
        self->busy_ = false;
        // No result stores nothing, and the button returns for another try. An empty result is
        // stored as kEmptyTranscript, so that transcript() has a value and the button goes away.
        // Without an id there is no key to store under.
        if (text && !id.isEmpty())
            VoiceTranscriptStore::instance().set(
                id, text->isEmpty() ? QString::fromUtf8(kEmptyTranscript) : *text);
        // Needed even when nothing was stored, as busy_ has changed and the ring has to go.
        Q_EMIT self->changed();
    }(*voice_.url, messageId_, alive_, this);
}

bool VoiceMessageBubble::seekTo(double fraction) {
    if (!voice_.url) return false;
    return VoicePlayer::instance().seekVoice(*voice_.url, fraction);
}

QString VoiceMessageBubble::accessibleText() const {
    QString text = QStringLiteral("语音 ") + voiceDurationText(voice_.duration);
    if (const auto t = transcript()) text += QLatin1Char(' ') + *t;
    return text;
}

// Only isMe and dark are taken from the inputs; the width comes later through layout().
void registerVoiceBubble(MessageContentBuilder& builder) {
    builder.registerBody(
        ContentType::voice,
        [](const QJsonObject& message, const ContentInputs& in) -> std::unique_ptr<ContentView> {
            return std::make_unique<VoiceMessageBubble>(message, in.isMe, in.dark);
        });
}

}  // namespace zelvora::render
