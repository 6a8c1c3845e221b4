/*
 * Declares the feedback page, whose picture list holds local paths until a send uploads them; the
 * accessors expose its parts and state without handing over ownership.
 */
#pragma once

#include <QCoroTask>
#include <QStringList>
#include <QWidget>

class QHBoxLayout;
class QPlainTextEdit;
class QStackedLayout;

namespace zelvora {
class ApiClient;
}
namespace zelvora::moments {
class MomentService;
}

namespace zelvora::settings {

class FeedbackApi;
class FeedbackSubmitButton;

// "意见反馈": a text of up to 2000 units and up to four pictures, the
// pictures uploaded first, then sent together.
class FeedbackPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxFeedbackImages = 4;
    static constexpr int kMaxFeedbackLength = 2000;

    FeedbackPage(ApiClient& api, moments::MomentService& moments, QWidget* parent = nullptr);
    // Defined in the source file, where FeedbackApi is a complete type, as deleting through the
    // unique_ptr requires.
    ~FeedbackPage() override;

    QPlainTextEdit* contentField() const { return field_; }
    const QStringList& images() const { return images_; }
    bool submitting() const { return submitting_; }
    QWidget* submitButton() const;

    QCoro::Task<void> pickFeedbackImages();
    QCoro::Task<void> submitFeedback();
    void removeImage(int index);

private:
    void rebuildImages();
    void setSubmitting(bool on);

    std::unique_ptr<FeedbackApi> api_;
    // Held by reference, so the service must outlive the page.
    moments::MomentService& moments_;
    QPlainTextEdit* field_;
    QStackedLayout* imageStack_;
    QWidget* strip_;
    QHBoxLayout* stripLayout_;
    FeedbackSubmitButton* submit_;
    // Local file paths in the order of the tiles, at most kMaxFeedbackImages of them.
    QStringList images_;
    bool submitting_ = false;
};

}  // namespace zelvora::settings
