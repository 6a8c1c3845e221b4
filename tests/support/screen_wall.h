#pragma once

// A window of one colour for the screen share tests, to be found again in
// the picture the other side receives.

#include <QPainter>
#include <QWidget>

namespace zelvora::test {

class SharedScreenWall : public QWidget {
public:
    static inline const QColor kColour{220, 20, 20};
    bool painted = false;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), kColour);
        painted = true;
    }
};

}  // namespace zelvora::test
