#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QLabel>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include "chat/selection/tap_row.h"

class QHBoxLayout;

namespace zelvora::chat {
class SettingsSwitch;
}

namespace zelvora::groups {

// The small views the group pages are built from. Each shows what it is
// given and reports taps; none keeps state of its own or checks roles.

// The accent colours of the group pages.
[[nodiscard]] QColor groupAccentBlue();  // #0272FC
[[nodiscard]] QColor groupMuteBlue();    // #0089FF
[[nodiscard]] QColor groupWarnOrange();  // #FF9800
[[nodiscard]] QColor groupDangerRed();   // #EF4444

// The leading icon of a row: a glyph on a rounded light tile.
class GroupRowIcon : public QWidget {
public:
    GroupRowIcon(QPixmap glyph, const QColor& tile, QWidget* parent);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QPixmap glyph_;
    QColor tile_;
};

// A row of the icon, the label and an optional trailing view; the whole row
// is one tap target (`clicked`).
class GroupActionTile : public chat::TapRow {
    Q_OBJECT
public:
    GroupActionTile(QPixmap icon, const QColor& tileColour, const QString& label,
                    QWidget* parent = nullptr);
    [[nodiscard]] QLabel* labelView() const { return label_; }
    // A trailing view placed before the chevron (owned by the row from then on).
    void addTrailing(QWidget* view);
    void setChevron(bool on);
    [[nodiscard]] QHBoxLayout* line() const { return line_; }

private:
    QHBoxLayout* line_;
    QLabel* label_;
    QLabel* chevron_;
};

// The same row with a switch at its end in place of the trailing view; only
// the switch reacts, and it shows the value it is given.
class GroupSwitchTile : public QWidget {
    Q_OBJECT
public:
    GroupSwitchTile(QPixmap icon, const QColor& tileColour, const QString& label,
                    const QColor& activeColour = groupAccentBlue(), QWidget* parent = nullptr);
    void setValue(bool on);
    [[nodiscard]] bool value() const;
    [[nodiscard]] chat::SettingsSwitch* switchView() const { return switch_; }
    [[nodiscard]] QColor activeColour() const { return active_; }

Q_SIGNALS:
    void changeRequested(bool on);

private:
    chat::SettingsSwitch* switch_;
    QColor active_;
};

// An option of the mode sheets: the label and, when selected, a check mark;
// a selected label is semi-bold in the accent blue.
class GroupModeOptionRow : public chat::TapRow {
    Q_OBJECT
public:
    GroupModeOptionRow(const QString& label, bool selected, QWidget* parent = nullptr);
    [[nodiscard]] bool selected() const { return selected_; }
    [[nodiscard]] QLabel* labelView() const { return label_; }

private:
    bool selected_;
    QLabel* label_;
};

// A circle filled with `fill` and the icon centred in `iconColour`.
class RoundIconButton : public QAbstractButton {
    Q_OBJECT
public:
    RoundIconButton(char32_t glyph, const QColor& iconColour, const QColor& fill, int size,
                    const QString& accessibleName, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    char32_t glyph_;
    QColor icon_;
    QColor fill_;
    int size_;
};

// A half-pixel line indented to start under the labels.
class GroupRowDivider : public QWidget {
public:
    explicit GroupRowDivider(QWidget* parent);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
};

// The red pill of the pending join requests; hidden when its text is empty.
class GroupCountBadge : public QLabel {
public:
    explicit GroupCountBadge(QWidget* parent);
    void setCount(int count);
};

// A small text glyph drawn for the row icons the icon set lacks.
[[nodiscard]] QPixmap groupTextGlyph(const QString& text, const QColor& colour, int size);

}  // namespace zelvora::groups
