#pragma once

#include <QCoroTask>
#include <QWidget>

#include "app/update_info.h"

class QLabel;
class QPushButton;

namespace zelvora::app {

// "发现新版本": the new version, its notes and, for a forced update, the
// warning that this version can no longer be used. "稍后再说" (not for a
// forced update) closes it; "立即更新" opens the download address in the
// browser (http and https only; any other address does nothing, as an empty
// one) and leaves the dialog open.
class UpdateDialog : public QWidget {
    Q_OBJECT
public:
    explicit UpdateDialog(UpdateInfo info, QWidget* parent = nullptr);

    const UpdateInfo& info() const { return info_; }
    QLabel* versionLabel() const { return version_; }
    QLabel* notesLabel() const { return notes_; }
    QLabel* forcedLabel() const { return forced_; }
    QPushButton* laterButton() const { return later_; }
    QPushButton* updateButton() const { return update_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    void openDownload();

    UpdateInfo info_;
    QLabel* version_ = nullptr;
    QLabel* notes_ = nullptr;
    QLabel* forced_ = nullptr;
    QPushButton* later_ = nullptr;
    QPushButton* update_ = nullptr;
};

// Shows the dialog over `context`'s window until it closes. A forced update
// refuses a tap outside and Escape, so only quitting leaves it.
QCoro::Task<void> showUpdateDialog(QWidget* context, UpdateInfo info);
// The forced dialog of a forced update from the server: `text` as its notes,
// `url` to download from.
QCoro::Task<void> showForcedUpdateDialog(QWidget* context, QString text, QString url);

}  // namespace zelvora::app
