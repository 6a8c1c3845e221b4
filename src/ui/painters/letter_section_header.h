#pragma once

#include <QString>
#include <QWidget>

class QPainter;

namespace zelvora::ui {

// The pinned letter row of the contact list ("A".."Z", "#"): the label at the
// left on the surface colour, `scaledHeight` 28 high.
class LetterSectionHeader : public QWidget {
    Q_OBJECT
public:
    explicit LetterSectionHeader(QString label, QWidget* parent = nullptr);

    QString label() const { return label_; }
    // Repaints only when the text differs.
    void setLabel(const QString& label);
    [[nodiscard]] static double headerHeight();
    // The same look drawn into `box` (list delegates paint rows themselves).
    static void paint(QPainter& p, const QRectF& box, const QString& label, bool dark);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QString label_;
};

}  // namespace zelvora::ui
