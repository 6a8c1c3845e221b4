#pragma once

#include <QAbstractButton>
#include <QCache>
#include <QColor>
#include <QCoroTask>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QScrollArea>
#include <QSet>
#include <QStackedWidget>
#include <QString>
#include <QWidget>
#include <functional>

#include "ui/accessibility.h"

class QLabel;
class QLineEdit;
class QPainter;
class QTimer;
class QVBoxLayout;

namespace zelvora::sync {
class SyncService;
}

namespace zelvora::contacts {

// Where pages opened from outside a session's widgets (a notification, the
// chat list's menu) find the signed-in session; the app sets it at start-up.
using SessionSource = std::function<sync::SyncService*()>;
void setSessionSource(SessionSource source);
[[nodiscard]] sync::SyncService* currentSession();

// Starts a task and lets it run on its own.
template <typename Task>
void detachTask(Task&& task) {
    [[maybe_unused]] auto running = std::forward<Task>(task);
}

// "99+" above `cap`, the count otherwise.
[[nodiscard]] QString countBadgeText(qint64 count, qint64 cap = 99);
// A red pill with white text centred on `centre`, at least `height` wide.
void paintCountBadge(QPainter& p, const QPointF& centre, double height, const QString& text);

// A small spinning arc that says "加载中" to a screen reader.
class BusyIndicator : public QWidget {
    Q_OBJECT
public:
    explicit BusyIndicator(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    QTimer* timer_;
    int angle_ = 0;
};

// A page's header: the back chevron (closePage on `page`) and the title.
[[nodiscard]] QWidget* contactPageHeader(QWidget* page, const QString& title);

// A large icon above a text and an optional grey hint, centred.
[[nodiscard]] QWidget* contactEmptyState(char32_t glyph, const QString& text,
                                         const QString& hint = {}, QWidget* parent = nullptr);

// A row that acts on a click, Space or Enter, with an accessible name; a
// screen reader meets it as a button it can press.
class TappableRow : public QWidget, public ui::AccessibleControl {
    Q_OBJECT
public:
    explicit TappableRow(QWidget* parent = nullptr);
    void setAccessibleText(const QString& text) { setAccessibleName(text); }

    QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
    QStringList accessibleActionNames() const override;
    void doAccessibleAction(const QString& name) override;

Q_SIGNALS:
    void tapped();
    void secondaryTapped(const QPoint& globalPos);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    bool hovered_ = false;
    bool pressed_ = false;
};

// A decorative magnifier at the start of a search field (not a button).
void addSearchGlyph(QLineEdit* field);

// A magnifier glyph (ring and handle) in `box`.
void paintMagnifier(QPainter& p, const QRectF& box, const QColor& colour);
[[nodiscard]] QPixmap magnifierPixmap(int size, const QColor& colour, qreal dpr = 1.0);

// A dialog with a title, a message and its choices stacked under them; each
// choice closes it with its `result`; a tap outside or Escape closes it
// without one (the empty text).
struct DialogChoice {
    QString text;
    QString result;
    bool destructive = false;
};
[[nodiscard]] QCoro::Task<QString> showChoiceDialog(QWidget* context, QString title,
                                                    QString message, QList<DialogChoice> choices);

// A scrolling column of row widgets with thin lines between them.
class RowList : public QScrollArea {
    Q_OBJECT
public:
    explicit RowList(QWidget* parent = nullptr);
    // Replaces the rows (the list takes them); lines start `dividerIndent` in.
    void setRows(const QList<QWidget*>& rows, int dividerIndent = 0);
    [[nodiscard]] QList<QWidget*> rows() const;

private:
    QVBoxLayout* column_;
    QList<QPointer<QWidget>> rows_;
};

// The body of a list page: a busy indicator, an empty state or the list.
class ListStates : public QStackedWidget {
    Q_OBJECT
public:
    enum State { busy = 0, empty = 1, list = 2 };
    ListStates(QWidget* emptyState, QWidget* parent = nullptr);
    [[nodiscard]] RowList* rowList() const { return list_; }
    void show(State state) { setCurrentIndex(int(state)); }
    [[nodiscard]] State state() const { return State(currentIndex()); }

private:
    RowList* list_;
};

// An on/off switch: a pill with a sliding knob; checkable, so a screen
// reader hears its state; Space or Enter flips it.
class SwitchButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit SwitchButton(const QString& accessibleName, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
};

// The white (or dark card) panel with rounded corners that holds a page's body.
class RoundedPanel : public QWidget {
    Q_OBJECT
public:
    explicit RoundedPanel(QWidget* parent = nullptr) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent* e) override;
};

// The light grey page background of the contact pages.
void applyContactPageBackground(QWidget* page);

// Lays a contact page out: its background, the header with `title`, and a
// rounded panel inset below filling the rest, which is returned empty.
[[nodiscard]] RoundedPanel* contactPageFrame(QWidget* page, const QString& title);
// The same with the panel holding a list page's body, which is returned.
[[nodiscard]] ListStates* contactListPage(QWidget* page, const QString& title, QWidget* emptyState);

// A tappable row: `avatar`, the title (up to `titleLines` lines, then cut)
// with an optional grey subtitle under it, and a chevron. The title label is
// named "name", the subtitle "subtitle".
[[nodiscard]] TappableRow* avatarRow(QWidget* avatar, const QString& title, const QString& subtitle,
                                     int titleLines = 1);

// A thin line inset by `indent` on the left.
[[nodiscard]] QWidget* thinDivider(QWidget* parent, int indent = 0);
// The forward chevron of a row.
[[nodiscard]] QWidget* rowChevron(QWidget* parent);

}  // namespace zelvora::contacts
