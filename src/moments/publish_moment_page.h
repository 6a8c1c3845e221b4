#pragma once

#include <QCoroTask>
#include <QHash>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QWidget>
#include <optional>
#include <tl/expected.hpp>

#include "moments/moments_enums.h"
#include "moments/publish_moment_grid.h"

class QLabel;
class QPlainTextEdit;
class QScrollArea;
class QVariantAnimation;

namespace zelvora {
class Preferences;
class UploadService;
}  // namespace zelvora

namespace zelvora::moments {

class MomentService;

// The name a new post's visibility is sent with: "public" or "private".
[[nodiscard]] QString visibilityName(VisibilityType v);

// The place chosen for a new post.
struct PublishLocation {
    QString name;
    QString address;
    double latitude = 0;
    double longitude = 0;
    [[nodiscard]] QJsonObject toJson() const;
};

// What the page talks to; empty members take the process-wide ones.
struct PublishMomentContext {
    MomentService* service = nullptr;
    UploadService* uploads = nullptr;
    Preferences* prefs = nullptr;
};

// "发表动态": text, up to nine pictures, a place and who may see it.
class PublishMomentPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxImages = 9;
    static constexpr int kMaxTextUnits = 2000;
    static constexpr int kMaxTextLines = 5;
    static constexpr int kUploadBatch = 3;
    static constexpr int kHighAccuracyMs = 15000;
    static constexpr int kMediumAccuracyMs = 10000;
    static constexpr int kMaxDialogWidth = 500;
    static constexpr int kMaxDialogHeight = 680;

    explicit PublishMomentPage(bool isDialog, PublishMomentContext context = {},
                               QWidget* parent = nullptr);

    [[nodiscard]] bool isDialog() const { return isDialog_; }
    [[nodiscard]] const QStringList& images() const { return images_; }
    [[nodiscard]] bool isPublishing() const { return isPublishing_; }
    [[nodiscard]] bool isLocating() const { return isLocating_; }
    [[nodiscard]] VisibilityType visibility() const { return visibility_; }
    [[nodiscard]] std::optional<PublishLocation> location() const { return location_; }
    [[nodiscard]] std::optional<QString> videoFile() const { return videoFile_; }
    [[nodiscard]] std::optional<QString> videoCoverPath() const { return videoCoverPath_; }
    [[nodiscard]] QPlainTextEdit* textField() const { return text_; }
    [[nodiscard]] QPushButton* publishButton() const { return publish_; }
    [[nodiscard]] QPushButton* leftButton() const { return left_; }
    [[nodiscard]] QPushButton* locationRow() const { return locationRow_; }
    [[nodiscard]] QPushButton* visibilityRow() const { return visibilityRow_; }
    [[nodiscard]] MomentImageGrid* grid() const { return grid_; }
    [[nodiscard]] QWidget* videoPreview() const { return videoPreview_; }

    QCoro::Task<void> addMomentMedia();
    QCoro::Task<void> pickMomentImages();
    QCoro::Task<void> toggleMomentLocation();
    QCoro::Task<void> chooseVisibility();
    QCoro::Task<void> submitMoment();
    // URLs in the order of `files`, three uploads at a time; the first
    // failure ends it.
    [[nodiscard]] QCoro::Task<tl::expected<QStringList, QString>> uploadMomentImages(
        QStringList files);
    [[nodiscard]] QCoro::Task<tl::expected<QString, QString>> uploadMomentFile(QString file,
                                                                               QString folder);
    [[nodiscard]] static QString trimBlankLines(const QString& text);
    [[nodiscard]] bool hasMomentMedia() const;

    void removeImage(int index);
    // Takes the picture at `from` out and puts it at `to`.
    void moveImage(int from, int to);
    void setVisibility(VisibilityType v);
    // The video road: no control of this page fills it.
    void setVideo(std::optional<QString> file, std::optional<QString> coverPath);
    void openVideoPreview();

    QSize sizeHint() const override;
    // Tab goes through the text, the tiles, the place, the audience, then "发表".
    void orderTabs();

Q_SIGNALS:
    // Once, when the page ends: true after a post went out.
    void finished(bool published);
    void imagesChanged();
    void stateChanged();

protected:
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void close(bool published);
    void refreshRows();
    void limitText();
    void fitTextHeight();
    MomentService& service() const;
    UploadService& uploads() const;

    bool isDialog_;
    PublishMomentContext ctx_;
    QStringList images_;
    std::optional<QString> videoFile_;
    std::optional<QString> videoCoverPath_;
    bool isPublishing_ = false;
    bool isLocating_ = false;
    VisibilityType visibility_ = VisibilityType::public_;
    std::optional<PublishLocation> location_;
    bool ended_ = false;
    bool focusGiven_ = false;

    QPushButton* left_ = nullptr;
    QPushButton* publish_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* form_ = nullptr;
    QPlainTextEdit* text_ = nullptr;
    MomentImageGrid* grid_ = nullptr;
    QWidget* videoPreview_ = nullptr;
    QPushButton* locationRow_ = nullptr;
    QPushButton* visibilityRow_ = nullptr;
};

// Opens the publish page from `context`: a dialog on wide windows, a slide
// route otherwise. True once a post went out.
QCoro::Task<bool> openPostMomentPage(QWidget* context, PublishMomentContext publishContext = {});

// Makes the feed's camera control open this page.
void installPublishPage();

}  // namespace zelvora::moments
