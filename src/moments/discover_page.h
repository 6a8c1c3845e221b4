#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

#include "ui/accessibility.h"

class QVariantAnimation;

namespace zelvora::moments {

// One entry row of the discover tab: an icon box, the title, a chevron and,
// for the moments entry, the unread badge, which repaints alone. Assistive
// technology sees a button it can press.
class DiscoverEntryTile : public QWidget, public ui::AccessibleControl {
    Q_OBJECT
public:
    DiscoverEntryTile(QString glyph, QColor boxColour, QColor iconColour, QString title,
                      bool withBadge, std::function<void()> onTap, QWidget* parent = nullptr);

    QString title() const { return title_; }
    // "" below 1, the count below 100, else "99+".
    [[nodiscard]] static QString badgeText(qint64 count);
    QString shownBadge() const { return badgeText(count_); }
    void setCount(qint64 count);
    int paints() const { return paints_; }
    bool hovered() const { return hover_; }

    [[nodiscard]] QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
    [[nodiscard]] QStringList accessibleActionNames() const override;
    void doAccessibleAction(const QString& name) override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    QSize sizeHint() const override;

private:
    void updateName();
    QString glyph_;
    QColor box_;
    QColor icon_;
    QString title_;
    bool withBadge_;
    std::function<void()> onTap_;
    qint64 count_ = 0;
    bool hover_ = false;
    int paints_ = 0;
    QVariantAnimation* hoverAnim_ = nullptr;
};

// "发现": the way into the moments feed and meetings.
class DiscoverPage : public QWidget {
    Q_OBJECT
public:
    // The moments feed (embedded on wide windows) and the meetings home page.
    using FeedFactory = std::function<QWidget*(bool embedded)>;
    using PageFactory = std::function<QWidget*()>;

    explicit DiscoverPage(QWidget* parent = nullptr);
    void setFeedFactory(FeedFactory factory) { feed_ = std::move(factory); }
    void setMeetingFactory(PageFactory factory) { meeting_ = std::move(factory); }

    DiscoverEntryTile* momentsTile() const { return moments_; }
    DiscoverEntryTile* filesTile() const { return files_; }
    DiscoverEntryTile* meetingTile() const { return meetings_; }

    // Wide windows: the detail pane shows only `page`; narrow: pushed.
    void openFromDiscover(QWidget* page);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    FeedFactory feed_;
    PageFactory meeting_;
    DiscoverEntryTile* moments_ = nullptr;
    DiscoverEntryTile* files_ = nullptr;
    DiscoverEntryTile* meetings_ = nullptr;
};

}  // namespace zelvora::moments
