#pragma once

#include <QDialog>

class QPushButton;

namespace zelvora {

// "版本更新": the server refuses this version. Its only action opens the
// update address and keeps the dialog open; nothing else closes it.
class ForceUpdateDialog : public QDialog {
    Q_OBJECT
public:
    ForceUpdateDialog(const QString& text, const QString& url, QWidget* parent = nullptr);
    QPushButton* updateButton() const { return button_; }
    QString url() const { return url_; }

public Q_SLOTS:
    void reject() override {}

private:
    QString url_;
    QPushButton* button_;
};

}  // namespace zelvora
