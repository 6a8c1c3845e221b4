#pragma once

#include <QString>
#include <QWidget>

namespace zelvora::ui {

// A page that shows a web document by handing its address to the system
// browser when first shown, then closes itself.
class WebViewPage : public QWidget {
    Q_OBJECT
public:
    WebViewPage(QString title, QString url, QWidget* parent = nullptr);
    QString title() const { return title_; }
    QString url() const { return url_; }

protected:
    void showEvent(QShowEvent* e) override;

private:
    QString title_;
    QString url_;
    bool opened_ = false;
};

}  // namespace zelvora::ui
