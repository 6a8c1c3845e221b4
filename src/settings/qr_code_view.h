#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>
#include <vector>

namespace zelvora::settings {

// How much of a QR code may be damaged and still read.
enum class QrErrorCorrection { L, M, Q, H };

// The modules of a QR code (automatic version, 8-bit mode, error correction L
// unless asked otherwise), row by row; empty when the text cannot be encoded
// (the empty text).
struct QrMatrix {
    int width = 0;
    std::vector<bool> dark;
    bool isEmpty() const { return width == 0; }
    bool at(int x, int y) const { return dark[std::size_t(y * width + x)]; }
    // Part of one of the three finder eyes.
    bool inFinder(int x, int y) const;
};
[[nodiscard]] QrMatrix encodeQr(const QString& text,
                                QrErrorCorrection level = QrErrorCorrection::L);

// How a QR code looks: its error correction, the colours of the finder eyes
// and of the other modules, the ground, and the quiet zone around the code,
// in pixels or, when `quietModules` is set, in modules.
struct QrStyle {
    QrErrorCorrection level = QrErrorCorrection::L;
    QColor eye{0x1F, 0x1F, 0x1F};
    QColor module{0x02, 0x72, 0xFC};
    QColor ground{Qt::transparent};
    double quietPixels = 10;
    int quietModules = 0;

    // The profile cards: level L, finder eyes in #1F1F1F and the other
    // modules in the brand blue, on a transparent ground, 10 pixels of quiet
    // zone.
    [[nodiscard]] static QrStyle brand();
    // The group card: level M, every module black at alpha 221, on white, a
    // quiet zone of 4 modules.
    [[nodiscard]] static QrStyle inkOnWhite();
};

// Paints `matrix` into `box` as `style` says: square modules without gaps.
void paintQrCode(QPainter& p, const QRectF& box, const QrMatrix& matrix,
                 const QrStyle& style = QrStyle::brand());

// A QR code of a text, drawn at the widget's size in a style.
class QrCodeView : public QWidget {
    Q_OBJECT
public:
    QrCodeView(const QString& text, int size, QWidget* parent = nullptr,
               const QrStyle& style = QrStyle::brand());
    void setText(const QString& text);
    QString text() const { return text_; }
    bool isEncoded() const { return !matrix_.isEmpty(); }
    const QrStyle& style() const { return style_; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QString text_;
    QrStyle style_;
    QrMatrix matrix_;
};

}  // namespace zelvora::settings
