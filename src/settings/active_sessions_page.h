#pragma once

#include <QAbstractListModel>
#include <QJsonObject>
#include <QList>
#include <QListView>
#include <QPointer>
#include <QString>
#include <QStyledItemDelegate>
#include <optional>

#include "settings/page_frame.h"

namespace zelvora::sync {
class SyncService;
}

namespace zelvora::settings {

// "刚刚在线", "N 分钟前", "N 小时前", "N 天前" or "M/D" for a last activity
// at `lastActiveAtMs` (ms since the epoch), against the clock seam's now;
// "" when absent.
[[nodiscard]] QString activeTimeLabel(std::optional<qint64> lastActiveAtMs);
// The badge text of a platform ("ios" -> "iOS"...; others unchanged; absent "unknown").
[[nodiscard]] QString platformLabel(const std::optional<QString>& platform);
// The glyph of a platform: a phone, a computer, a globe or a generic device.
[[nodiscard]] QString platformIcon(const std::optional<QString>& platform);

// The sessions of one section of the devices page, in the server's order.
class SessionListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        SessionRole = Qt::UserRole + 1,  // the session map
        NameRole,                        // the device name as shown
        PlatformLabelRole,
        PlatformIconRole,
        SecondLineRole,
        CurrentRole,
        TerminateNameRole,  // accessible name of the row's end button ("" when current)
    };
    explicit SessionListModel(bool current, QObject* parent = nullptr);
    void setSessions(const QList<QJsonObject>& sessions);
    bool current() const { return current_; }
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    bool current_;
    QList<QJsonObject> sessions_;
};

// Paints one session row: tile, name, badge, second line, and for other
// devices a red end button at the right.
class SessionRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    // Where the end button sits in a row drawn in `rowRect`.
    static QRect endButtonRect(const QRect& rowRect);
    static int rowHeight();

Q_SIGNALS:
    void endRequested(const QJsonObject& session);

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
};

// A list of session rows as tall as its rows (the page scrolls); Delete,
// Backspace, Enter or the context menu end the selected other session.
class SessionListView : public QListView {
    Q_OBJECT
public:
    explicit SessionListView(SessionListModel* model, QWidget* parent = nullptr);
    SessionListModel* sessionModel() const { return model_; }
    SessionRowDelegate* rowDelegate() const { return delegate_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // Rows beyond this height scroll inside the list, so its card (and the
    // card's shadow) never grows past about one screen.
    void setMaxVisibleHeight(int height);

Q_SIGNALS:
    void endRequested(const QJsonObject& session);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    void requestEnd(const QModelIndex& index);
    SessionListModel* model_;
    SessionRowDelegate* delegate_;
    int maxVisibleHeight_ = QWIDGETSIZE_MAX;
};

// "设备管理": every signed-in session of the account, this one apart, and a
// way to end one other session or all of them. Frames only; nothing stored.
class ActiveSessionsPage : public SettingsPageFrame {
    Q_OBJECT
public:
    // `sync` may be null (no session): the page stays loading.
    explicit ActiveSessionsPage(sync::SyncService* sync, QWidget* parent = nullptr);

    const QList<QJsonObject>& sessions() const { return sessions_; }
    bool loading() const { return loading_; }
    // The section lists; each has rows only while its section is shown.
    SessionListView* currentList() const { return currentList_; }
    SessionListView* otherList() const { return otherList_; }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void fitListsToPage();
    void onSessionEvent(const QJsonObject& frame);
    void requestActiveSessions();
    void rebuild();
    void confirmTerminate(const QJsonObject& session);
    void confirmTerminateAll();

    QPointer<sync::SyncService> sync_;
    QList<QJsonObject> sessions_;
    bool loading_ = true;
    SessionListView* currentList_ = nullptr;
    SessionListView* otherList_ = nullptr;
};

}  // namespace zelvora::settings
