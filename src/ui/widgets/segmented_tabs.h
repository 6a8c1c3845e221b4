#pragma once

#include <QAbstractButton>
#include <QList>
#include <QStringList>
#include <QWidget>

#include "ui/accessibility.h"

namespace zelvora::ui {

// One segment of SegmentedTabs: a page tab that is checked while current.
class TabSegment : public QAbstractButton, public AccessibleControl {
    Q_OBJECT
public:
    explicit TabSegment(const QString& text, QWidget* parent = nullptr);
    // A red count beside the label; empty hides it.
    void setBadge(const QString& badge);
    [[nodiscard]] QString badge() const { return badge_; }
    QSize sizeHint() const override;

    QAccessible::Role accessibleRole() const override { return QAccessible::PageTab; }
    void addAccessibleState(QAccessible::State& state) const override;
    QStringList accessibleActionNames() const override;
    void doAccessibleAction(const QString& name) override;
    QString accessibleText() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void nextCheckState() override {}

private:
    QString badge_;
};

// The segmented tabs of the kit: labels side by side in a rounded track, the
// current one raised on a white pill. Left and Right move between them, Space
// or Enter takes the focused one; every segment is at least 32 high.
class SegmentedTabs : public QWidget {
    Q_OBJECT
public:
    explicit SegmentedTabs(const QStringList& labels, QWidget* parent = nullptr);
    [[nodiscard]] int currentIndex() const { return current_; }
    void setCurrentIndex(int index);
    [[nodiscard]] int count() const { return int(segments_.size()); }
    [[nodiscard]] TabSegment* segment(int index) const { return segments_.value(index); }
    QSize sizeHint() const override;

Q_SIGNALS:
    void currentChanged(int index);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QList<TabSegment*> segments_;
    int current_ = 0;
};

}  // namespace zelvora::ui
