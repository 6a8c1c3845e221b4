#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QList>

#include "ui/accessibility.h"

namespace zelvora::ui {

// A text link of one or more coloured runs ("已有账号？" in grey, then "登录"
// in the accent colour). Read as a link named by its whole text; Space or
// Enter follows it; a click leaves the keyboard focus where it was.
class LinkButton : public QAbstractButton, public AccessibleControl {
    Q_OBJECT
public:
    struct Run {
        QString text;
        QColor color;
        int weight = 400;
    };
    explicit LinkButton(QList<Run> runs, QWidget* parent = nullptr);

    // The font of every run (each keeps its own weight).
    void setTextFont(const QFont& font);
    // Room around the text, where the focus ring is drawn (4 by default).
    void setPadding(int horizontal, int vertical);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    QAccessible::Role accessibleRole() const override { return QAccessible::Link; }
    QStringList accessibleActionNames() const override;
    void doAccessibleAction(const QString& name) override;
    QString accessibleText() const override { return text(); }

protected:
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    QFont runFont(const Run& run) const;
    QList<Run> runs_;
    int padX_ = 4;
    int padY_ = 4;
};

}  // namespace zelvora::ui
