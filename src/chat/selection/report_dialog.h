#pragma once

#include <QAbstractButton>
#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantAnimation>
#include <QWidget>

class QPlainTextEdit;
class QScrollArea;

namespace zelvora {
class ApiClient;
}

namespace zelvora::chat {

// The sheet's submit button: its text, or a small spinner while busy.
class ReportSubmitButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit ReportSubmitButton(QWidget* parent = nullptr);
    void setBusy(bool busy);
    bool busy() const { return busy_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    bool busy_ = false;
    QVariantAnimation spin_;
};

// Reports a user or a message: one of six reasons, an optional note of at
// most 200 characters, and the submit button. Shown as a bottom sheet by
// showReportDialog; a success closes it and thanks the user, a failure
// keeps it open with what was chosen and says why.
class ReportDialog : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxNoteChars = 200;
    // The sheet takes at most this share of the window's height.
    static constexpr double kMaxHeightShare = 0.85;

    // The reasons in display order; the text is also the value sent.
    [[nodiscard]] static const QStringList& reasons();

    ReportDialog(QString targetId, QString targetType, ApiClient& client,
                 QWidget* parent = nullptr);

    QString targetId() const { return targetId_; }
    QString targetType() const { return targetType_; }
    QString selectedReason() const { return selected_; }
    void selectReason(const QString& reason);
    bool submitting() const { return submitting_; }

    QList<QAbstractButton*> reasonRows() const { return rows_; }
    QPlainTextEdit* noteField() const { return note_; }
    ReportSubmitButton* submitButton() const { return submit_; }

    QCoro::Task<void> submitReport();

    QSize sizeHint() const override;

private:
    void setSubmitting(bool on);
    void limitNote();
    void paintRows();

    QString targetId_;
    QString targetType_;
    ApiClient& client_;
    QString selected_;
    bool submitting_ = false;
    QScrollArea* scroll_ = nullptr;
    QWidget* body_ = nullptr;
    QList<QAbstractButton*> rows_;
    QList<QWidget*> checks_;
    QPlainTextEdit* note_ = nullptr;
    ReportSubmitButton* submit_ = nullptr;
};

// "举报已提交" with one action, "知道了".
class ReportThanksDialog : public QWidget {
    Q_OBJECT
public:
    explicit ReportThanksDialog(QWidget* parent = nullptr);
    QAbstractButton* okButton() const { return ok_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QAbstractButton* ok_ = nullptr;
};

// Raises the report sheet over `context`'s window (a tap above it closes it
// without reporting); completes when it has closed.
QCoro::Task<void> showReportDialog(QWidget* context, QString targetId, QString targetType,
                                   ApiClient& client);

}  // namespace zelvora::chat
