#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>
#include <vector>

namespace zelvora::settings {

// The modules of a QR code (automatic version, error correction L, 8-bit
// mode), row by row; empty when the text cannot be encoded (the empty text).
struct QrMatrix {
    int width = 0;
    std::vector<bool> dark;
    bool isEmpty() const { return width == 0; }
    bool at(int x, int y) const { return dark[std::size_t(y * width + x)]; }
    // Part of one of the three finder eyes.
    bool inFinder(int x, int y) const;
};
[[nodiscard]] QrMatrix encodeQr(const QString& text);

// Paints `matrix` into `box` with a quiet zone of `quietZone` around it, on a
// transparent background: the finder eyes in #1F1F1F, the other modules in
// the brand blue, square and without gaps.
void paintQrCode(QPainter& p, const QRectF& box, const QrMatrix& matrix, double quietZone = 10);

// A QR code of a text, drawn at the widget's size.
class QrCodeView : public QWidget {
    Q_OBJECT
public:
    QrCodeView(const QString& text, int size, QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return text_; }
    bool isEncoded() const { return !matrix_.isEmpty(); }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QString text_;
    QrMatrix matrix_;
};

}  // namespace zelvora::settings
