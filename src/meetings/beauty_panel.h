#pragma once

#include <QWidget>

#include "meetings/beauty_settings.h"

class QLabel;
class QPushButton;
class QSlider;

namespace zelvora {
class Preferences;
}

namespace zelvora::meetings {

class MeetingTRTC;

// The beauty sheet: the style ("光滑"/"自然") and the three levels ("磨皮",
// "美白", "红润", 0 to 9), and "恢复默认". The saved settings are read when
// the panel opens (a spinner shows until then) and applied to the room; every
// change is applied at once and saved at once.
class BeautyPanel : public QWidget {
    Q_OBJECT
public:
    explicit BeautyPanel(MeetingTRTC& room, QWidget* parent = nullptr);

    [[nodiscard]] const BeautySettings& settings() const { return settings_; }
    [[nodiscard]] bool loaded() const { return loaded_; }

    // For the tests.
    [[nodiscard]] QWidget* loadingArea() const { return loading_; }
    [[nodiscard]] QPushButton* styleSegment(int style) const;
    [[nodiscard]] QSlider* levelSlider() const { return level_; }
    [[nodiscard]] QSlider* whitenessSlider() const { return whiteness_; }
    [[nodiscard]] QSlider* ruddySlider() const { return ruddy_; }
    [[nodiscard]] QLabel* valueLabel(const QSlider* slider) const;
    [[nodiscard]] QPushButton* resetButton() const { return reset_; }

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void load();
    // One change of any control: shown, applied, saved.
    void change(const BeautySettings& next);
    void render();
    QSlider* addSliderRow(QWidget* body, const QString& label, int BeautySettings::*field);

    MeetingTRTC& room_;
    Preferences& prefs_;
    BeautySettings settings_;
    bool loaded_ = false;
    QWidget* loading_ = nullptr;
    QWidget* body_ = nullptr;
    QPushButton* segments_[2] = {nullptr, nullptr};
    QSlider* level_ = nullptr;
    QSlider* whiteness_ = nullptr;
    QSlider* ruddy_ = nullptr;
    QList<QPair<QSlider*, QLabel*>> values_;
    QPushButton* reset_ = nullptr;
};

}  // namespace zelvora::meetings
