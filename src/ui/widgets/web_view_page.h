#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QAbstractButton;

namespace zelvora::ui {

// The page every in-app link to a web address opens. It hands the address
// to the system browser when it is created (http and https only; a text that
// does not parse as an address launches nothing) and leaves its navigator
// after its first frame, when it is still the top page; when nothing was
// launched it says so with the toast "无法打开链接". Meanwhile it shows a
// bar with a back chevron and the title, and "正在跳转外部浏览器...".
class WebViewPage : public QWidget {
    Q_OBJECT
public:
    WebViewPage(QString title, QString url, QWidget* parent = nullptr);
    QString title() const { return title_; }
    QString url() const { return url_; }
    // Whether the address went to the browser.
    bool launched() const { return launched_; }
    QLabel* titleLabel() const { return titleLabel_; }
    QAbstractButton* backButton() const { return back_; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void leave();
    void elideTitle();
    QString title_;
    QString url_;
    bool launched_ = false;
    bool leaving_ = false;
    QLabel* titleLabel_;
    QAbstractButton* back_;
};

}  // namespace zelvora::ui
