#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

#include "render/content_view.h"

namespace zelvora::render {

class MessageContentBuilder;

// A file message: the document tile (or an upload ring), the name and its
// size or "上传中... 42%"; a tap opens the file's detail page unless the file
// is still uploading.
class FileBubble : public ContentView {
public:
    FileBubble(QJsonObject message, bool isMe, QString url, QString name, qint64 size, bool dark);

    QSizeF layout(double maxWidth) override;
    QSizeF size() const override { return box_; }
    void paint(QPainter& painter, QPointF topLeft, const ContentPaintState& state) override;
    QList<ContentElement> elements() const override;
    ContentHit hitTest(QPointF local) const override;
    void activate(const ContentHit& hit, const ContentContext& context) override;
    QString accessibleText() const override;

    // "uploadProgress" when it is a number.
    [[nodiscard]] std::optional<double> progress() const { return progress_; }
    [[nodiscard]] bool uploading() const { return progress_ && *progress_ < 1.0; }
    [[nodiscard]] QString subtitle() const;
    [[nodiscard]] bool tappable() const;

private:
    QJsonObject message_;
    bool isMe_;
    QString url_;
    QString name_;
    qint64 size_;
    bool dark_;
    std::optional<double> progress_;
    QSizeF box_;
    double nameHeight_ = 0;
};

// Registers the file body (4).
void registerFileBubble(MessageContentBuilder& builder);

}  // namespace zelvora::render
