#pragma once

#include <QEasingCurve>
#include <QObject>

class QWidget;

namespace zelvora::ui {

// The hovered flag of a row or tile: set when the pointer enters, cleared when
// it leaves; the owner redraws on `changed`. Also sets the row's cursor.
class HoverState : public QObject {
    Q_OBJECT
public:
    explicit HoverState(QWidget* target, Qt::CursorShape cursor = Qt::PointingHandCursor);
    bool hovered() const { return hovered_; }

Q_SIGNALS:
    void changed(bool hovered);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void set(bool hovered);
    bool hovered_ = false;
};

// The ease-out-cubic curve (0.215, 0.61, 0.355, 1.0) of hover transitions.
[[nodiscard]] QEasingCurve easeOutCubicCurve();

}  // namespace zelvora::ui
