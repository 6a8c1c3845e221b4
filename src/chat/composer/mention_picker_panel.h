#pragma once

#include <QSet>
#include <QWidget>

#include "chat/composer/mention_entries.h"

class QListView;

namespace zelvora::chat {

class MentionListModel;

// The members a "@" in a group may name, above the composer's input: as
// high as its rows up to kMaxHeight, then scrolling. Without entries it
// takes no room at all. A click picks a row; the composer drives it from the
// keyboard (Up, Down, Tab, Enter). The first match is highlighted whenever
// the entries change, so Enter picks it.
class MentionPickerPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxHeight = 180;
    static constexpr int kRowHeight = 48;
    static constexpr int kAvatar = 32;

    explicit MentionPickerPanel(QWidget* parent = nullptr);

    void setEntries(const QList<MentionEntry>& entries);
    [[nodiscard]] const QList<MentionEntry>& entries() const { return entries_; }
    [[nodiscard]] QListView* list() const { return view_; }
    // The highlighted row (-1 without entries).
    [[nodiscard]] int currentRow() const;
    void moveCurrent(int delta);
    // Picks the current row; false when there is none.
    bool pickCurrent();

    QSize sizeHint() const override;

Q_SIGNALS:
    void mentionPicked(const QString& userId, const QString& displayName);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    void pick(int row);

    QList<MentionEntry> entries_;
    QListView* view_;
    MentionListModel* model_;
};

}  // namespace zelvora::chat
