#include "settings/qr_code_view.h"

#include <qrencode.h>

#include <QPainter>

#include "ui/tokens.h"

namespace zelvora::settings {
namespace {
constexpr int kFinderSize = 7;
}

bool QrMatrix::inFinder(int x, int y) const {
    const auto near = [](int v, int edge) { return v >= edge && v < edge + kFinderSize; };
    const int far = width - kFinderSize;
    return (near(x, 0) && near(y, 0)) || (near(x, far) && near(y, 0)) ||
           (near(x, 0) && near(y, far));
}

QrMatrix encodeQr(const QString& text) {
    QrMatrix out;
    const QByteArray bytes = text.toUtf8();
    if (bytes.isEmpty()) return out;
    QRcode* code = QRcode_encodeString(bytes.constData(), 0, QR_ECLEVEL_L, QR_MODE_8, 1);
    if (!code) return out;
    out.width = code->width;
    out.dark.resize(std::size_t(code->width) * std::size_t(code->width));
    for (int i = 0; i < code->width * code->width; ++i)
        out.dark[std::size_t(i)] = code->data[i] & 1;
    QRcode_free(code);
    return out;
}

void paintQrCode(QPainter& p, const QRectF& box, const QrMatrix& matrix, double quietZone) {
    if (matrix.isEmpty()) return;
    const QRectF area = box.adjusted(quietZone, quietZone, -quietZone, -quietZone);
    const double side = std::min(area.width(), area.height());
    const double module = side / matrix.width;
    const QPointF origin(area.center().x() - side / 2, area.center().y() - side / 2);
    const QColor eye(0x1F, 0x1F, 0x1F);
    const QColor data = AppPalette::primaryBlue();
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::NoPen);
    for (int y = 0; y < matrix.width; ++y) {
        for (int x = 0; x < matrix.width; ++x) {
            if (!matrix.at(x, y)) continue;
            // Edges on whole pixels of the next module: no hairline gaps.
            const double left = origin.x() + x * module;
            const double top = origin.y() + y * module;
            const QRectF cell(QPointF(std::floor(left), std::floor(top)),
                              QPointF(std::ceil(left + module), std::ceil(top + module)));
            p.fillRect(cell, matrix.inFinder(x, y) ? eye : data);
        }
    }
    p.restore();
}

QrCodeView::QrCodeView(const QString& text, int size, QWidget* parent)
    : QWidget(parent), text_(text), matrix_(encodeQr(text)) {
    setObjectName(QStringLiteral("QrCodeView"));
    setFixedSize(size, size);
    setAccessibleName(QStringLiteral("二维码"));
}

void QrCodeView::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    matrix_ = encodeQr(text);
    update();
}

void QrCodeView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintQrCode(p, QRectF(rect()), matrix_);
}

}  // namespace zelvora::settings
