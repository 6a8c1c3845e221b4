#pragma once

#include <QCache>
#include <QColor>
#include <QElapsedTimer>
#include <QHash>
#include <QListView>
#include <QPixmap>
#include <QPointer>
#include <QSet>
#include <QStaticText>
#include <QStyledItemDelegate>
#include <functional>

#include "conversations/conversation_list_model.h"
#include "conversations/conversation_row.h"
#include "conversations/row_facts.h"

class QVariantAnimation;

namespace zelvora::conversations {

// The actions a row reveals when it is slid to the left.
enum class RowAction { pin, mute, remove };

// The list of conversation rows: a view over ConversationListModel whose
// rows are painted by ConversationItemDelegate (no widget per row). It keeps
// the pointer state of the rows (hover, press), the one row slid open and
// the slide gesture, and turns taps into row and action requests.
class ConversationListView : public QListView {
    Q_OBJECT
public:
    explicit ConversationListView(QWidget* parent = nullptr);
    ~ConversationListView() override;

    void setListModel(ConversationListModel* model);
    ConversationListModel* listModel() const { return model_; }

    // --- what the delegate reads -------------------------------------------------
    int hoveredRow() const { return hovered_; }
    int pressedRow() const { return pressed_; }
    // How far the row of this id is slid open (0 when closed), in pixels.
    double revealOffset(const QString& id) const;
    double maxReveal() const;
    QString revealedId() const { return revealedId_; }
    int focusedAction() const { return focusedAction_; }
    // The background of a row, easing over 120 ms towards `target`.
    QColor animatedBackground(const QString& key, const QColor& target);
    // Phase (0..1) of the activity indicators drawn in the list.
    double spinnerPhase() const;
    qint64 nowMs() const;
    // The local day of "now", read once a frame.
    qint64 today() const { return today_; }
    void setNowSource(std::function<qint64()> now) { now_ = std::move(now); }

    // --- slide actions ---------------------------------------------------------------------
    // Opens the row (not for official accounts); any other open row closes.
    void revealRow(const QString& id, bool animated = true);
    void closeReveal(bool animated = true);
    // The action under a point of the viewport on the open row, if any.
    std::optional<RowAction> actionAt(const QPoint& viewportPos) const;

    // Repaints the rows on screen whose avatar is this (resized) address.
    void updateRowsShowing(const QString& imageUrl);

    // --- keyboard and assistive technology -------------------------------------------
    // Opens the row, as a tap or Enter does.
    void activateRow(int row);
    // Gives the list the focus on this row.
    void focusRow(int row);
    // The current row is ringed: the list has the focus and the keyboard
    // brought it there or moved it since.
    bool showsFocusRing() const { return hasFocus() && keyboardFocus_; }

    // Rows painted since start (benchmarks).
    qint64 rowsPainted() const { return rowsPainted_; }
    void countPaintedRow() { ++rowsPainted_; }

Q_SIGNALS:
    void rowTapped(int row);
    void actionTapped(const QString& conversationId, zelvora::conversations::RowAction action);
    // The load-more item was drawn.
    void footerShown();
    // A vertical drag at the top of the list (pixels pulled so far), its end.
    void pullMoved(double distance);
    void pullReleased();

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    enum class Drag { none, pending, slide, pull, scroll };
    void setHovered(int row);
    void setPressed(int row);
    void updateRow(int row);
    void updateRowById(const QString& id);
    void animateRevealTo(double target);
    void tickAnimations();

    QPointer<ConversationListModel> model_;
    void paintFocusRing();
    void setKeyboardFocus(bool on);
    // Tells assistive technology which row has the focus now.
    void announceCurrentRow();

    int hovered_ = -1;
    int pressed_ = -1;
    bool keyboardFocus_ = false;
    QString revealedId_;
    double revealOffset_ = 0;
    int focusedAction_ = -1;
    QVariantAnimation* revealAnimation_ = nullptr;

    Drag drag_ = Drag::none;
    QPoint pressPos_;
    double pressReveal_ = 0;
    QString pressId_;
    int pressScroll_ = 0;
    bool wheelPulling_ = false;
    double wheelPull_ = 0;
    QTimer* wheelEnd_ = nullptr;

    struct Fade {
        QColor from, to;
        qint64 start = 0;
    };
    QHash<QString, Fade> fades_;
    QTimer* frameTimer_ = nullptr;
    QElapsedTimer clock_;
    std::function<qint64()> now_;
    qint64 today_ = 0;
    qint64 rowsPainted_ = 0;
};

// Paints one conversation row: avatar, title, pin mark, time, preview line,
// unread marks, background and the revealed actions; and the load-more item.
class ConversationItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit ConversationItemDelegate(ConversationListView* view);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Row height in pixels at the current scale.
    static int rowHeight();

    // Rows laid out and kept for repaint (benchmarks).
    qint64 rowLayouts() const { return layouts_; }
    // The row of this id is laid out again when next drawn.
    void forgetText(const QString& id) { texts_.remove(id); }

private:
    // The texts of one row, shaped once and kept while the row, the width
    // and the day stay the same.
    struct RowText {
        ChatRow row;
        double width = 0;
        qint64 day = 0;
        double scale = 0;
        QStaticText title;
        double titleWidth = 0;
        QStaticText time;
        double timeWidth = 0;
        struct Span {
            QStaticText text;
            QColor color;
            bool bold = false;
            double x = 0;
        };
        QList<Span> preview;
        TrailingMarks marks;
        QStaticText badge;
        double badgeWidth = 0;
        double badgeHeight = 0;
        double marksWidth = 0;
    };
    struct Fonts {
        double scale = -1;
        QFont title, time, preview, previewBold, badge, action;
        double titleHeight = 0, previewHeight = 0, timeHeight = 0;
    };
    const Fonts& fonts() const;
    const RowText& textOf(const ChatRow& row, double width) const;
    void paintRow(QPainter& p, const QRect& rect, const ChatRow& row, bool selected) const;
    void paintFooter(QPainter& p, const QRect& rect) const;
    void paintAvatar(QPainter& p, const QRectF& box, const ChatRow& row) const;
    void paintActions(QPainter& p, const QRect& rect, const ChatRow& row, double offset) const;

    ConversationListView* view_;
    mutable QCache<QString, RowText> texts_{400};
    mutable Fonts fonts_;
    mutable qint64 layouts_ = 0;
};

}  // namespace zelvora::conversations
