#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

namespace zelvora::ui {
class ShadowBackdrop;
}

namespace zelvora::settings {

// The rounded card of the settings pages (one per group of rows): the r16 radius, the light
// shadow and a white or dark fill, stacking `rows` in a column at the height they need.
class SettingsSectionCard : public QWidget {
    Q_OBJECT
public:
    explicit SettingsSectionCard(const QList<QWidget*>& rows, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    QPointer<ui::ShadowBackdrop> backdrop_;
};

[[nodiscard]] SettingsSectionCard* settingsCard(const QList<QWidget*>& rows,
                                                QWidget* parent = nullptr);

}  // namespace zelvora::settings
