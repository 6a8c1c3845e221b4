#pragma once

#include <QList>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>

class QSlider;

namespace zelvora {
class Preferences;
}

namespace zelvora::settings {

class PageTitleBar;

struct FontScaleStep {
    double scale;
    QString label;
};
// 0.85 "小", 1.0 "标准", 1.15 "大", 1.3 "较大", 1.5 "超大".
[[nodiscard]] const QList<FontScaleStep>& fontScaleSteps();
// The nearest step; a value exactly between two steps gives the smaller one.
[[nodiscard]] double snapToFontStep(double x);
// The slider's five positions: 0.85 + i · 0.1625.
[[nodiscard]] double fontSliderValue(int position);

// A sample chat bubble of the font size page: a text message's body at the
// page's scale.
class FontPreviewBubble : public QWidget {
    Q_OBJECT
public:
    static constexpr int kAnimationMs = 200;
    FontPreviewBubble(double scale, QString text, bool isMe, QWidget* parent = nullptr);
    void setScale(double scale);
    double scale() const { return target_; }
    QString text() const { return text_; }
    bool isMe() const { return isMe_; }
    // The text's font at the scale drawn now.
    QFont textFont() const;
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QRect bubbleRect(int width) const;
    double lineHeight() const;
    // The text broken into the lines drawn at `textWidth`.
    QStringList lines(double textWidth) const;
    QString text_;
    bool isMe_;
    double target_;
    double shown_;
    QVariantAnimation anim_;
};

// "字号设置": five steps of the app-wide text scale, applied and stored at
// once while the slider moves.
class FontSizePage : public QWidget {
    Q_OBJECT
public:
    // The scale is stored in `prefs` (the process-wide preferences by default).
    explicit FontSizePage(QWidget* parent = nullptr);
    explicit FontSizePage(Preferences& prefs, QWidget* parent = nullptr);

    double value() const { return value_; }
    QSlider* slider() const { return slider_; }
    // The step label drawn highlighted now, or empty.
    QString highlightedLabel() const;
    const QList<FontPreviewBubble*>& bubbles() const { return bubbles_; }

private:
    void onSliderMoved(int position);
    void refreshLabels();
    Preferences& prefs_;
    double value_;
    QSlider* slider_;
    QList<FontPreviewBubble*> bubbles_;
    QList<QWidget*> stepLabels_;
};

}  // namespace zelvora::settings
