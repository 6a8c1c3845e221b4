#pragma once

#include <QDialog>
#include <functional>

class QCheckBox;
class QPushButton;
class QToolButton;

namespace zelvora {

// "关闭窗口": asks whether closing the window quits or minimises to the tray,
// with "记住我的选择". The choice callback gets "exit" or "minimize" and the
// remember flag; the close button (and Escape) closes without a choice.
class CloseChoiceDialog : public QDialog {
    Q_OBJECT
public:
    using ChoiceCallback = std::function<void(const QString& choice, bool remember)>;

    explicit CloseChoiceDialog(ChoiceCallback onChoice, QWidget* parent = nullptr);

    QPushButton* exitButton() const { return exit_; }
    QPushButton* minimizeButton() const { return minimize_; }
    QToolButton* closeButton() const { return close_; }
    QCheckBox* rememberBox() const { return remember_; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    void choose(const QString& choice);

    ChoiceCallback onChoice_;
    QPushButton* exit_;
    QPushButton* minimize_;
    QToolButton* close_;
    QCheckBox* remember_;
};

// The dim layer over the window while the dialog is open; a click on it
// (outside the dialog) closes the dialog without a choice.
class DialogBarrier : public QWidget {
    Q_OBJECT
public:
    DialogBarrier(QDialog* dialog, QWidget* parent = nullptr);
    QDialog* dialog() const { return dialog_; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
    QDialog* dialog_;
};

// Fires once when a dialog finishes or is destroyed unfinished, so that an
// awaiting caller always resumes.
class DialogDone : public QObject {
    Q_OBJECT
public:
    explicit DialogDone(QDialog* dialog);
Q_SIGNALS:
    void done();

private:
    bool fired_ = false;
    void fire();
};

}  // namespace zelvora
