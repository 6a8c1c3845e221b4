#pragma once

#include <QString>
#include <QWidget>

namespace zelvora::ui {

// A page that stands in for one its subsystem has not built yet: the page's
// title on the page background, and optionally a line below it.
class TitledPlaceholder : public QWidget {
    Q_OBJECT
public:
    explicit TitledPlaceholder(QString title, QWidget* parent = nullptr);

    QString title() const { return title_; }
    QString subtitle() const { return subtitle_; }
    void setSubtitle(const QString& text);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QString title_;
    QString subtitle_;
};

}  // namespace zelvora::ui
