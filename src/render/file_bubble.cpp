/*
 * Draws a file message as a rounded card and opens a detail page when it is tapped. The builder's
 * callback parses the message's JSON into a FileBubble, whose layout() must run first, because
 * paint(), hitTest() and elements() all work from the box it stores. An optional upload progress
 * decides the look: when present, a ring, a bar and a percentage replace the plain tile and the
 * size. tappable() gates elements(), hitTest() and activate() alike, so focus, pointer and
 * activation agree.
 */
#include "render/file_bubble.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>
#include <cmath>

#include "render/content_type.h"
#include "render/file_detail_page.h"
#include "render/media_bodies.h"
#include "render/media_glyphs.h"
#include "render/message_content_builder.h"
#include "render/record_fields.h"
#include "render/render_metrics.h"
#include "render/send_files_dialog.h"
#include "ui/navigator.h"
#include "ui/tokens.h"

namespace zelvora::render {

namespace {
using L = QLatin1StringView;

QFont fileNameFont() {
    return bodyFont(15, 500);
}
QFont fileSubFont() {
    return bodyFont(12);
}
double fileTile() {
    return scaledWidth(44);
}

// Sizes follow from the box: a 24.2 high box gives a page 17.4 wide with a 1.73 stroke, while a
// 17.6 high one would give 1.26 and is held at 1.4. The three text lines sit at a quarter, half
// and three quarters of the height. Painter state is saved because callers go on drawing
// afterwards.
void paintDocumentGlyph(QPainter& p, const QRectF& box, const QColor& colour) {
    const double w = box.width() * 0.72;
    const QRectF d(box.center().x() - w / 2, box.top(), w, box.height());
    p.save();
    p.setPen(
        QPen(colour, std::max(1.4, box.height() / 14), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(d, 2, 2);
    for (int i = 1; i <= 3; ++i)
        p.drawLine(QPointF(d.left() + w * 0.22, d.top() + d.height() * 0.25 * i),
                   QPointF(d.right() - w * 0.22, d.top() + d.height() * 0.25 * i));
    p.restore();
}

// Lines of `text` in `width`, at most two, the last cut with an ellipsis.
QStringList twoLines(const QString& text, const QFont& font, double width) {
    QStringList out = elidedLines(text, font, width, 2);
    // An empty name still yields one blank line, so the height in layout() and the subtitle's
    // position in paint() keep room for a name row.
    if (out.isEmpty()) out << QString();
    return out;
}
}  // namespace

FileBubble::FileBubble(QJsonObject message, bool isMe, QString url, QString name, qint64 size,
                       bool dark)
    : message_(std::move(message)),
      isMe_(isMe),
      url_(std::move(url)),
      name_(std::move(name)),
      size_(size),
      dark_(dark) {
    // A missing key reads as undefined, not a double, so progress_ stays empty and the bubble
    // takes its finished form.
    const QJsonValue p = message_.value(L("uploadProgress"));
    if (p.isDouble()) progress_ = p.toDouble();
}

// Truncates instead of rounding, so 0.999 reads 99% and 100% appears only at 1.0 or above. Values
// outside 0 to 1 are clamped first.
QString FileBubble::subtitle() const {
    if (!progress_) return formatFileSize(size_);
    const int percent = int(std::trunc(std::clamp(*progress_, 0.0, 1.0) * 100));
    return QStringLiteral("上传中... ") + QString::number(percent) + QLatin1Char('%');
}

bool FileBubble::tappable() const {
    if (uploading()) return false;
    // A peer's file names an address to fetch; a local path only ever
    // names the user's own file still on its way.
    return url_.startsWith(QLatin1String("http")) ||
           (!url_.isEmpty() && mayShowLocalMedia(message_));
}

// At a scale of 1 and a roomy maxWidth the card is 240 wide, leaving 240 - 24 - 44 - 10 = 162 for
// text. paint() repeats these paddings and gaps, so a change here must be made there too, or names
// wrap differently from the height reserved for them.
QSizeF FileBubble::layout(double maxWidth) {
    const double width = std::min(scaledWidth(240), std::max(1.0, maxWidth));
    const double pad = scaledWidth(12);
    const double textWidth = std::max(1.0, width - 2 * pad - fileTile() - scaledWidth(10));
    const QFontMetricsF nameFm(fileNameFont());
    nameHeight_ = nameFm.height() * twoLines(name_, fileNameFont(), textWidth).size();
    const double textH = nameHeight_ + scaledHeight(2) + QFontMetricsF(fileSubFont()).height();
    // The taller of tile and text sets the height, between two vertical paddings of 12.
    double h = 2 * scaledHeight(12) + std::max(fileTile(), textH);
    // Room for the progress bar: a gap of 8 above it and its own 3 pixels, which paint() places
    // just above the bottom padding.
    if (progress_) h += scaledHeight(8) + 3;
    box_ = QSizeF(std::floor(width), std::ceil(h));
    return box_;
}

void FileBubble::paint(QPainter& p, QPointF topLeft, const ContentPaintState& state) {
    const QRectF r(topLeft, box_);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QColor fill = isMe_ ? (dark_ ? QColor(0x02, 0x5B, 0xC9) : accentBlue())
                              : (dark_ ? QColor(0x2C, 0x2C, 0x2E) : QColor(0xF2, 0xF3, 0xF5));
    p.setPen(QPen(dark_ ? QColor(0x3A, 0x3A, 0x3C) : QColor(0xE5, 0xE5, 0xEA), 1));
    p.setBrush(fill);
    // Half a pixel of inset keeps the 1 pixel outline, drawn centred on its path, inside the box.
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), scaledRadius(16), scaledRadius(16));
    const AppPalette palette(dark_);
    const double pad = scaledWidth(12);
    const QRectF tile(r.left() + pad, r.top() + scaledHeight(12), fileTile(), fileTile());
    if (progress_) {
        const double v = std::clamp(*progress_, 0.0, 1.0);
        const QColor ring = isMe_ ? QColor(Qt::white) : accentBlue();
        const QColor track = isMe_ ? QColor(255, 255, 255, 61) : QColor(0, 0, 0, 31);
        // The ring takes the tile's place, drawn a little inside it, and the document glyph
        // shrinks from 0.55 to 0.4 of the tile to fit within.
        paintProgressRing(p, tile.adjusted(2, 2, -2, -2), v, 3, track, ring);
        const double g = tile.width() * 0.4;
        paintDocumentGlyph(p, QRectF(tile.center().x() - g / 2, tile.center().y() - g / 2, g, g),
                           ring);
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(isMe_ ? QColor(255, 255, 255, 61)
                         : (dark_ ? QColor(0x1C, 0x1C, 0x1E) : QColor(0xE8, 0xF1, 0xFF)));
        p.drawRoundedRect(tile, scaledRadius(10), scaledRadius(10));
        const double g = tile.width() * 0.55;
        paintDocumentGlyph(p, QRectF(tile.center().x() - g / 2, tile.center().y() - g / 2, g, g),
                           isMe_ ? QColor(Qt::white) : QColor(0xFF, 0xA0, 0x00));
    }
    const double left = tile.right() + scaledWidth(10);
    const double textWidth = std::max(1.0, r.right() - pad - left);
    const QFontMetricsF nameFm(fileNameFont());
    p.setFont(fileNameFont());
    p.setPen(isMe_ ? QColor(Qt::white) : palette.textPrimary());
    // Text starts level with the tile's top, and each name line moves y down, so the subtitle
    // lands below one or two lines without a separate case.
    double y = tile.top();
    for (const QString& line : twoLines(name_, fileNameFont(), textWidth)) {
        p.drawText(QRectF(left, y, textWidth, nameFm.height()), Qt::TextSingleLine, line);
        y += nameFm.height();
    }
    y += scaledHeight(2);
    p.setFont(fileSubFont());
    p.setPen(isMe_ ? QColor(255, 255, 255, 179) : palette.textSecondary());
    p.drawText(QRectF(left, y, textWidth, QFontMetricsF(fileSubFont()).height()),
               Qt::TextSingleLine, subtitle());
    if (progress_) {
        const double barY = r.bottom() - scaledHeight(12) - 3;
        const QRectF bar(r.left() + pad, barY, r.width() - 2 * pad, 3);
        p.setPen(Qt::NoPen);
        p.setBrush(isMe_ ? QColor(255, 255, 255, 61) : QColor(0, 0, 0, 31));
        p.drawRoundedRect(bar, 1.5, 1.5);
        p.setBrush(isMe_ ? QColor(Qt::white) : accentBlue());
        p.drawRoundedRect(
            QRectF(bar.topLeft(),
                   QSizeF(bar.width() * std::clamp(*progress_, 0.0, 1.0), bar.height())),
            1.5, 1.5);
    }
    // elements() lists at most one element, so index 0 is the whole card. The frame is inset by 1
    // because its pen is 2 wide.
    if (state.focusedElement == 0) {
        p.setPen(QPen(accentBlue(), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r.adjusted(1, 1, -1, -1), scaledRadius(16), scaledRadius(16));
    }
    p.restore();
}

QList<ContentElement> FileBubble::elements() const {
    if (!tappable()) return {};
    return {ContentElement{ContentHit{ContentHit::Kind::body, {}, 0}, QRectF(QPointF(), box_),
                           QStringLiteral("打开文件 ") + name_}};
}

// `local` is measured from the card's top left corner, the same origin elements() uses for its
// rectangle.
ContentHit FileBubble::hitTest(QPointF local) const {
    if (!tappable() || !QRectF(QPointF(), box_).contains(local)) return {};
    return ContentHit{ContentHit::Kind::body, {}, 0};
}

void FileBubble::activate(const ContentHit& hit, const ContentContext& context) {
    if (hit.kind != ContentHit::Kind::body || !tappable()) return;
    // The page is made without a parent; openFilePage() hands it to whatever shows it, or deletes
    // it.
    openFilePage(context.widget, new FileDetailPage(url_, name_, size_));
}

QString FileBubble::accessibleText() const {
    return QStringLiteral("文件 ") + name_ + QLatin1Char(' ') + subtitle();
}

void registerFileBubble(MessageContentBuilder& builder) {
    builder.registerBody(
        ContentType::file,
        [](const QJsonObject& message, const ContentInputs& in) -> std::unique_ptr<ContentView> {
            const std::optional<QJsonObject> content = parseObject(contentTextOf(message));
            // Content that is not a JSON object gives no view. Missing fields do not fail: url and
            // name become empty and size 0, and an empty url leaves the bubble untappable.
            if (!content) return nullptr;
            const QString url = textValue(*content, L("url")).value_or(QString());
            const QString name = textValue(*content, L("name")).value_or(QString());
            const qint64 size = intValue(content->value(L("size")), 0);
            return std::make_unique<FileBubble>(message, in.isMe, url, name, size, in.dark);
        });
}

}  // namespace zelvora::render
