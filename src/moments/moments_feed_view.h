#pragma once

#include <QAbstractScrollArea>
#include <QHash>
#include <QList>
#include <QString>

#include "moments/moment_item.h"
#include "moments/moment_records.h"

namespace zelvora::moments {

// What the post list asks of the page that holds the posts (the feed, a
// user's moments page).
class MomentsListHost {
public:
    virtual ~MomentsListHost() = default;
    virtual const QList<Moment>& moments() const = 0;
    virtual QString myUserId() const = 0;
    virtual bool isExpanded(const QString& id) const = 0;
    virtual void setExpanded(const QString& id, bool expanded) = 0;
    virtual MomentItemCallbacks callbacksFor(const Moment& m) = 0;
    // Whether row `index` still owes its entrance animation.
    virtual bool takeEntrance(int index, const QString& id) = 0;
};

// The virtualised list of the feed: the cover on top, then one row per post
// drawn by a small pool of recycled cards placed over the visible rows.
class MomentsFeedView : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int kMaxListWidth = 600;
    static constexpr int kEstimatedRowHeight = 260;

    explicit MomentsFeedView(MomentsListHost* page, QWidget* header);
    ~MomentsFeedView() override;
    // The rows changed: lay them out again (heights are kept per post).
    void reload();
    void invalidate(const QString& momentId);
    int contentWidth() const;
    int poolSize() const { return int(pool_.size()); }
    // The card showing row `index`, if it is on screen.
    MomentItem* itemAt(int index) const;
    int rowTop(int index) const;

protected:
    void resizeEvent(QResizeEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* e) override;
    // Tab walks the posts in list order, also those not on screen yet.
    bool focusNextPrevChild(bool next) override;

private:
    // The row whose card holds `w`, or -1.
    int rowOf(const QWidget* w) const;
    // Scrolls row `index` (or the next one with a stop) into view and focuses
    // its first (or last) stop.
    bool focusRow(int index, bool first);
    // Scrolls the focused post (or control) into view.
    void followFocus(QWidget* now);
    void layoutRows();
    // Puts cards over the visible rows. `refresh`: the posts may have changed,
    // so cards already in place are rebuilt and measured again; a scroll only
    // moves them and builds the cards of rows that came into view.
    void placeItems(bool refresh);
    QString heightKey(const Moment& m, int width) const;

    MomentsListHost* page_;
    QWidget* header_;
    QList<MomentItem*> pool_;
    QHash<int, MomentItem*> shown_;
    QHash<QString, int> heights_;
    QList<int> tops_;
    int total_ = 0;
    bool placing_ = false;
    QMetaObject::Connection focusHook_;
};

}  // namespace zelvora::moments
