#pragma once

// The call page's parts: its glyphs, round buttons, avatar and halo, and
// the small spinner.

#include <QAbstractButton>
#include <QColor>
#include <QImage>
#include <QVariantAnimation>
#include <QWidget>

#include "ui/accessibility.h"

class QPainter;

namespace zelvora::calls {

enum class CallGlyph {
    minimize,
    mic,
    micOff,
    speaker,
    speakerOff,
    camera,
    cameraOff,
    devices,
    flip,
    hangUp,
    phone,
    person
};

void paintCallGlyph(QPainter& p, const QRectF& box, CallGlyph glyph, const QColor& colour);

// White at `opacity` (0..1): the call screens' text and glyph tints.
[[nodiscard]] QColor callWhite(double opacity);

// A round control with its label below (or none, for an icon-only one).
// Enter presses it as Space does; a toggle shows its state as checked, set
// from outside only. Assistive technology presses (or toggles) it exactly as
// a click does.
class CallRoundButton : public QAbstractButton, public ui::AccessibleControl {
    Q_OBJECT
public:
    enum class Kind { small, big, plain };
    CallRoundButton(Kind kind, CallGlyph glyph, const QString& label, QWidget* parent = nullptr);

    void setGlyph(CallGlyph glyph);
    // Small buttons: lit draws a white disc with a dark glyph.
    void setLit(bool lit);
    [[nodiscard]] bool isLit() const { return lit_; }
    // Big and plain buttons: the disc's colour.
    void setDiscColour(const QColor& colour);
    [[nodiscard]] QColor discColour() const { return disc_; }
    void setDiameter(int diameter);
    // Plain buttons only: a square in place of the disc.
    void setSquare(bool square);
    // A toggle exposes a checked state, set with setChecked: what its label
    // says is on ("静音" checked while muted), which need not be `lit`.
    void setToggle(bool toggle);
    QSize sizeHint() const override;

    [[nodiscard]] QAccessible::Role accessibleRole() const override;
    void addAccessibleState(QAccessible::State& state) const override;
    [[nodiscard]] QStringList accessibleActionNames() const override;
    void doAccessibleAction(const QString& name) override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void nextCheckState() override {}

private:
    Kind kind_;
    CallGlyph glyph_;
    bool lit_ = false;
    bool toggle_ = false;
    QColor disc_;
    int diameter_;
    bool square_ = false;
};

// The peer's avatar in a circle with a soft primary glow.
class CallAvatar : public QWidget {
    Q_OBJECT
public:
    CallAvatar(const QString& name, const QString& url, int diameter, bool glow,
               QWidget* parent = nullptr);
    QSize sizeHint() const override;
    [[nodiscard]] bool hasGlow() const { return glow_; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    int diameter_;
    bool glow_;
    int margin_;
};

// Three rings spreading from behind the avatar while the call rings.
class CallAvatarHalo : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPeriodMs = 2400;
    struct Ring {
        double diameter;
        double border;
        double opacity;
    };
    // Ring j (0..2) at controller value t (0..1), in design units.
    [[nodiscard]] static Ring ringAt(int j, double t);

    explicit CallAvatarHalo(QWidget* avatar, QWidget* parent = nullptr);
    [[nodiscard]] double value() const { return t_; }
    void setValue(double t);
    [[nodiscard]] bool isRunning() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    QWidget* avatar_;
    QVariantAnimation controller_;
    double t_ = 0;
    QImage layer_;
};

class CallSpinner : public QWidget {
    Q_OBJECT
public:
    CallSpinner(int diameter, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    QVariantAnimation spin_;
    double angle_ = 0;
};

}  // namespace zelvora::calls
