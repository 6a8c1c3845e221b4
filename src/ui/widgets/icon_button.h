#pragma once

#include <QAbstractButton>
#include <QColor>

namespace zelvora::ui {

// A small button of one icon (the eye of a password field, a back chevron,
// a remove cross): an optional round background, 40 % opacity while pressed,
// a focus ring while focused, and Enter acts like Space. Its accessible name
// says what it does.
class IconButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit IconButton(const QString& accessibleName, QWidget* parent = nullptr);
    void setBackground(const QColor& color);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    QColor background_;
};

// The back chevron of a page's navigation bar, 40 × 40, in `colour`; it takes
// the keyboard from a click as well as from Tab.
[[nodiscard]] IconButton* backButton(QWidget* parent, const QColor& colour);

}  // namespace zelvora::ui
