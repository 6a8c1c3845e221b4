/*
 * Turns a text into a square grid of modules with libqrencode and paints that grid in a style's
 * colours. The view encodes when it is built and when its text changes, and keeps the matrix, so a
 * repaint only fills rectangles. A text that cannot be encoded gives a matrix of width 0, for
 * which just the ground is painted.
 */
#include "settings/qr_code_view.h"

#include <qrencode.h>

#include <QPainter>
#include <cmath>

#include "ui/tokens.h"

namespace zelvora::settings {
namespace {
constexpr int kFinderSize = 7;
}

// At width 21, `far` is 14, so the eyes cover columns and rows 0 to 6 and 14 to 20. The bottom
// right corner is left out because a QR code has no finder there.
bool QrMatrix::inFinder(int x, int y) const {
    const auto near = [](int v, int edge) { return v >= edge && v < edge + kFinderSize; };
    const int far = width - kFinderSize;
    return (near(x, 0) && near(y, 0)) || (near(x, far) && near(y, 0)) ||
           (near(x, 0) && near(y, far));
}

QrMatrix encodeQr(const QString& text, QrErrorCorrection level) {
    QrMatrix out;
    const QByteArray bytes = text.toUtf8();
    if (bytes.isEmpty()) return out;
    QRecLevel ec = QR_ECLEVEL_L;
    switch (level) {
        case QrErrorCorrection::L:
            ec = QR_ECLEVEL_L;
            break;
        case QrErrorCorrection::M:
            ec = QR_ECLEVEL_M;
            break;
        case QrErrorCorrection::Q:
            ec = QR_ECLEVEL_Q;
            break;
        case QrErrorCorrection::H:
            ec = QR_ECLEVEL_H;
            break;
    }
    // Version 0 lets the library pick the smallest version that fits; a null result, as for a text
    // that is too long, leaves the matrix empty.
    QRcode* code = QRcode_encodeString(bytes.constData(), 0, ec, QR_MODE_8, 1);
    if (!code) return out;
    out.width = code->width;
    out.dark.resize(std::size_t(code->width) * std::size_t(code->width));
    // Only the lowest bit of each byte tells dark from light; libqrencode keeps other facts about
    // the module in the higher bits.
    for (int i = 0; i < code->width * code->width; ++i)
        out.dark[std::size_t(i)] = code->data[i] & 1;
    QRcode_free(code);
    return out;
}

QrStyle QrStyle::brand() {
    QrStyle style;
    style.module = AppPalette::primaryBlue();
    return style;
}

QrStyle QrStyle::inkOnWhite() {
    QrStyle style;
    style.level = QrErrorCorrection::M;
    style.eye = QColor(0, 0, 0, 221);
    style.module = style.eye;
    style.ground = Qt::white;
    style.quietPixels = 0;
    style.quietModules = 4;
    return style;
}

void paintQrCode(QPainter& p, const QRectF& box, const QrMatrix& matrix, const QrStyle& style) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    if (style.ground.alpha() > 0) p.fillRect(box, style.ground);
    if (matrix.isEmpty()) {
        p.restore();
        return;
    }
    double module = 0;
    if (style.quietModules > 0) {
        // The quiet zone counts on both sides: a box of 290 with width 21 and 4 quiet modules
        // gives 290 / 29 = 10 pixels per module. `quietPixels` is not read in this branch.
        module = std::min(box.width(), box.height()) / (matrix.width + 2 * style.quietModules);
    } else {
        const QRectF area = box.adjusted(style.quietPixels, style.quietPixels, -style.quietPixels,
                                         -style.quietPixels);
        module = std::min(area.width(), area.height()) / matrix.width;
    }
    const double side = module * matrix.width;
    // Centred in the box, so a box that is not square has its spare room split evenly.
    const QPointF origin(box.center().x() - side / 2, box.center().y() - side / 2);
    p.setPen(Qt::NoPen);
    for (int y = 0; y < matrix.width; ++y) {
        for (int x = 0; x < matrix.width; ++x) {
            if (!matrix.at(x, y)) continue;
            // Edges on whole pixels shared with the next module: no hairline
            // gaps, and no overlap that would darken translucent ink.
            const double left = origin.x() + x * module;
            const double top = origin.y() + y * module;
            // In a box of 200 with 10 quiet pixels and width 25, a module is 7.2 pixels. The edges
            // 10, 17.2, 24.4 and 31.6 round to 10, 17, 24 and 32, giving cells 7, 7 and 8 wide.
            const QRectF cell(QPointF(std::round(left), std::round(top)),
                              QPointF(std::round(left + module), std::round(top + module)));
            p.fillRect(cell, matrix.inFinder(x, y) ? style.eye : style.module);
        }
    }
    p.restore();
}

QrCodeView::QrCodeView(const QString& text, int size, QWidget* parent, const QrStyle& style)
    : QWidget(parent), text_(text), style_(style), matrix_(encodeQr(text, style.level)) {
    setObjectName(QStringLiteral("QrCodeView"));
    setFixedSize(size, size);
    setAccessibleName(QStringLiteral("二维码"));
}

void QrCodeView::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    matrix_ = encodeQr(text, style_.level);
    update();
}

void QrCodeView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintQrCode(p, QRectF(rect()), matrix_, style_);
}

}  // namespace zelvora::settings
