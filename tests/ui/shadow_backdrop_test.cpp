// A card's backdrop inside a page that a route transition fades.
#include "ui/widgets/shadow_backdrop.h"

#include <gtest/gtest.h>

#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QMutex>
#include <QStringList>
#include <QWidget>

#include "ui/tokens.h"

using namespace zelvora;
using namespace zelvora::ui;

namespace {

// Collects the painter warnings Qt prints while the collector lives.
class PainterWarnings {
public:
    PainterWarnings() {
        instance() = this;
        previous_ = qInstallMessageHandler(&PainterWarnings::handle);
    }
    ~PainterWarnings() {
        qInstallMessageHandler(previous_);
        instance() = nullptr;
    }
    QStringList lines() const {
        QMutexLocker lock(&mutex_);
        return lines_;
    }

private:
    static PainterWarnings*& instance() {
        static PainterWarnings* current = nullptr;
        return current;
    }
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& msg) {
        PainterWarnings* self = instance();
        if (self && (msg.contains(QLatin1String("QPainter")) ||
                     msg.contains(QLatin1String("Painter not active")))) {
            QMutexLocker lock(&self->mutex_);
            self->lines_.append(msg);
            return;
        }
        if (self && self->previous_) self->previous_(type, context, msg);
    }
    QtMessageHandler previous_ = nullptr;
    mutable QMutex mutex_;
    QStringList lines_;
};

int lightness(const QImage& img, QPoint at) {
    return QColor(img.pixel(at)).lightness();
}

}  // namespace

// A page fading out starts fully opaque: its effect then paints the page's
// children itself, and a backdrop with an effect of its own was painted with
// a second painter on the same picture (painter warnings, no shadow).
TEST(ShadowBackdropTest, PaintsQuietlyInsideAFadingPage) {
    QWidget page;
    page.resize(300, 200);
    page.setAutoFillBackground(true);
    QPalette pal = page.palette();
    pal.setColor(QPalette::Window, Qt::white);
    page.setPalette(pal);
    auto* card = new QWidget(&page);
    card->setGeometry(100, 60, 100, 80);
    auto* backdrop = new ShadowBackdrop(card, cardShadow());
    backdrop->setRadius(8);

    for (const qreal opacity : {1.0, 0.5}) {
        auto* fade = new QGraphicsOpacityEffect(&page);
        fade->setOpacity(opacity);
        page.setGraphicsEffect(fade);
        PainterWarnings warnings;
        const QImage shot = page.grab().toImage();
        EXPECT_TRUE(warnings.lines().isEmpty())
            << "opacity " << opacity << ": " << warnings.lines().join('\n').toStdString();
        if (opacity == 1.0) {
            // The shadow falls below the card (offset 4, blur 12); the page
            // far away keeps its own colour.
            EXPECT_LT(lightness(shot, QPoint(150, 143)), lightness(shot, QPoint(150, 190)));
            EXPECT_EQ(lightness(shot, QPoint(10, 10)), 255);
        }
        page.setGraphicsEffect(nullptr);
    }
    // Without a fade the backdrop keeps the card's place and paints its shadow.
    PainterWarnings warnings;
    const QImage plain = page.grab().toImage();
    EXPECT_TRUE(warnings.lines().isEmpty()) << warnings.lines().join('\n').toStdString();
    EXPECT_LT(lightness(plain, QPoint(150, 143)), 255);
    EXPECT_TRUE(backdrop->geometry().contains(card->geometry()));
}
