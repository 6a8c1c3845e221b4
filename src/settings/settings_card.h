#pragma once

#include <QList>
#include <QWidget>

namespace zelvora::settings {

// The rounded card of the settings pages: the theme's radius, the card
// shadow and a light or dark fill, stacking `rows` in a column.
class SettingsCard : public QWidget {
    Q_OBJECT
public:
    explicit SettingsCard(const QList<QWidget*>& rows, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* e) override;
};

[[nodiscard]] SettingsCard* settingsCard(const QList<QWidget*>& rows, QWidget* parent = nullptr);

}  // namespace zelvora::settings
