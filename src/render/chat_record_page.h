#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QWidget>
#include <optional>

#include "render/content_view.h"
#include "render/media_item.h"

class QListView;

namespace zelvora::ui {
class NetworkImage;
}

namespace zelvora::render {

class MessageContentBuilder;

// Readers of a forwarded chat record.
// "1.5 KB"; one decimal in every step up to GB ("1.0 GB").
[[nodiscard]] QString formatRecordFileSize(qint64 bytes);
// "3/7 09:05" in local time; empty without a time.
[[nodiscard]] QString recordTimeText(const QJsonObject& item);
// The pictures and videos of a record, each keyed by its address.
[[nodiscard]] MediaList collectRecordMedia(const QJsonArray& messages);
// What an item shows as its chip or text, by its content type.
struct RecordItemView {
    enum class Kind { text, chip, image, video, file, sticker };
    Kind kind = Kind::text;
    QString text;  // the chip label, the plain text or the file name
    QString url;
    std::optional<QString> thumbnail;
    qint64 size = 0;
    int glyph = 0;  // the content type whose glyph the chip shows
};
[[nodiscard]] RecordItemView recordItemView(const QJsonObject& item);
// Where a tap on a picture or video item opens the viewer: the record's list
// at the item's position, or a list of that item alone when it is missing.
[[nodiscard]] std::pair<MediaList, int> recordViewerTarget(const MediaList& media,
                                                           const RecordItemView& item);

// The bubble of a merged forward: title, up to three summary lines and a
// "聊天记录" footer; a tap opens the record.
class MergedForwardBubble : public ContentView {
public:
    MergedForwardBubble(QJsonObject message, bool isMe, bool dark);

    QSizeF layout(double maxWidth) override;
    QSizeF size() const override { return size_; }
    void paint(QPainter& painter, QPointF topLeft, const ContentPaintState& state) override;
    QList<ContentElement> elements() const override;
    ContentHit hitTest(QPointF local) const override;
    void activate(const ContentHit& hit, const ContentContext& context) override;
    QString accessibleText() const override;

    [[nodiscard]] QString title() const { return title_; }
    [[nodiscard]] QStringList summary() const { return summary_; }
    [[nodiscard]] QJsonArray messages() const;

private:
    QJsonObject content_;
    bool isMe_;
    bool dark_;
    QString title_;
    QStringList summary_;
    QSizeF size_;
};

// The packed messages, one row each.
class ChatRecordModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit ChatRecordModel(QJsonArray messages, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QJsonObject item(int row) const;
    [[nodiscard]] const RecordItemView& view(int row) const;
    // The picture of an item's address, loaded at first use.
    ui::NetworkImage* image(const QString& address, QSize box, qreal dpr);

private:
    QJsonArray messages_;
    mutable QHash<int, RecordItemView> views_;
    QHash<QString, ui::NetworkImage*> images_;
};

// The page a merged forward opens: "聊天记录" and the packed messages in a
// virtualised list; pictures, videos, files and cards open from it.
class ChatRecordPage : public QWidget {
    Q_OBJECT
public:
    explicit ChatRecordPage(QJsonArray messages, QWidget* parent = nullptr);

    [[nodiscard]] QListView* list() const { return list_; }
    [[nodiscard]] ChatRecordModel* model() const { return model_; }
    [[nodiscard]] const MediaList& media() const { return media_; }
    // What a tap on a row does.
    void activateRow(int row);

private:
    ChatRecordModel* model_;
    QListView* list_;
    MediaList media_;
};

void registerMergedForwardBubble(MessageContentBuilder& builder);

}  // namespace zelvora::render
