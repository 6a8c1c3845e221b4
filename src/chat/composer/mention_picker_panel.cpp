/*
 * Shows the mention candidates as a list whose height follows its rows, and reports the chosen
 * one. setEntries keeps a copy of the entries for picking and hands another to the model, which
 * the delegate reads while painting, so row numbers mean the same in both. Clicks and pickCurrent
 * both end in pick, which emits the signal. The view's current index is the one record of the
 * highlighted row.
 */
#include "chat/composer/mention_picker_panel.h"

#include <QAbstractListModel>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "render/line_glyphs.h"
#include "ui/helpers.h"
#include "ui/network_image_loader.h"
#include "ui/painters/avatar_painter.h"
#include "ui/tokens.h"

namespace zelvora::chat {

// Flat list model over the entries. Views and accessibility get the name through data(), while the
// delegate reads the whole entry through at(), which needs a valid row.
class MentionListModel : public QAbstractListModel {
public:
    enum Role { EntryRole = Qt::UserRole + 1 };
    using QAbstractListModel::QAbstractListModel;

    void setEntries(const QList<MentionEntry>& entries) {
        // A reset also clears the view's current index, which is why the panel sets it again after
        // each call.
        beginResetModel();
        entries_ = entries;
        endResetModel();
    }
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(entries_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= entries_.size()) return {};
        const MentionEntry& e = entries_.at(index.row());
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return e.displayName;
        return {};
    }
    const MentionEntry& at(int row) const { return entries_.at(row); }

private:
    QList<MentionEntry> entries_;
};

namespace {

constexpr int kSide = 16;
constexpr int kGap = 10;

// Paints a row by hand: tint, avatar or group glyph, elided name and divider. It holds the model
// and view as plain pointers and is owned by the view.
class MentionDelegate : public QStyledItemDelegate {
public:
    MentionDelegate(MentionListModel* model, QListView* view)
        : QStyledItemDelegate(view), model_(model), view_(view) {
        ui::repaintOnAvatarPictures(view->viewport());
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        // The width of 0 leaves the row's width to the list; the fixed height matches the one
        // setEntries counts with.
        return QSize(0, MentionPickerPanel::kRowHeight);
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const MentionEntry& e = model_->at(index.row());
        const AppPalette palette(false);
        // The painter is shared with the other rows, so its pen, brush, font and hints are put
        // back at the end.
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRect r = option.rect;
        // The row Enter picks stands out from the page background; a row
        // under the pointer gets a lighter tint.
        const bool current = option.state.testFlag(QStyle::State_Selected);
        if (current || option.state.testFlag(QStyle::State_MouseOver)) {
            QColor tint = AppPalette::primaryBlue();
            tint.setAlphaF(current ? 0.14f : 0.06f);
            p->fillRect(r, tint);
        }
        if (current) {
            p->fillRect(QRectF(r.left(), r.top(), 3, r.height()), AppPalette::primaryBlue());
        }
        // Centred in the row: at a height of 48 the 32 pixel avatar has 8 above and below.
        const QRectF avatar(r.left() + kSide,
                            r.top() + (r.height() - MentionPickerPanel::kAvatar) / 2.0,
                            MentionPickerPanel::kAvatar, MentionPickerPanel::kAvatar);
        if (!e.everyone) {
            ui::paintPersonAvatar(*p, avatar, -1, e.displayName, e.avatarUrl);
        } else {
            QPainterPath circle;
            circle.addEllipse(avatar);
            p->setPen(Qt::NoPen);
            p->setBrush(QColor(0xE5, 0xE5, 0xEA));
            p->drawPath(circle);
            render::paintLineGlyph(*p,
                                   QRectF(avatar.center().x() - 8, avatar.center().y() - 8, 16, 16),
                                   render::LineGlyph::group, QColor(0x8E, 0x8E, 0x93));
        }
        TextStyle style = textStyle30();
        if (e.everyone) style = style.withWeight(500);
        p->setFont(style.font());
        p->setPen(palette.textPrimary());
        // The text starts at 16 + 32 + 10 = 58; in a row 300 wide it has 300 - 58 - 16 = 226
        // before it is elided.
        const double textLeft = kSide + MentionPickerPanel::kAvatar + kGap;
        const QRectF textBox(r.left() + textLeft, r.top(), r.width() - textLeft - kSide,
                             r.height());
        p->drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
                    QFontMetrics(p->font()).elidedText(e.displayName, Qt::ElideRight,
                                                       int(textBox.width())));
        // The last row gets no divider. QRect's bottom() is top + height - 1, so for a row from 0
        // to 48 the line lies at 47.75, still inside the row.
        if (index.row() + 1 < model_->rowCount()) {
            p->setPen(QPen(palette.divider(), 0.5));
            p->drawLine(QPointF(r.left() + textLeft, r.bottom() + 0.75),
                        QPointF(r.right(), r.bottom() + 0.75));
        }
        p->restore();
    }

private:
    MentionListModel* model_;
    QListView* view_;
};

}  // namespace

MentionPickerPanel::MentionPickerPanel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("MentionPickerPanel"));
    model_ = new MentionListModel(this);
    view_ = new QListView(this);
    view_->setAccessibleName(QStringLiteral("选择提醒的人"));
    view_->setModel(model_);
    view_->setItemDelegate(new MentionDelegate(model_, view_));
    view_->setFrameShape(QFrame::NoFrame);
    view_->setUniformItemSizes(true);
    view_->setMouseTracking(true);
    view_->setFocusPolicy(Qt::NoFocus);  // the keyboard stays in the input
    view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    // Lets the background filled in paintEvent show through the list.
    view_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 4);
    column->addWidget(view_);
    connect(view_, &QListView::clicked, this, [this](const QModelIndex& i) { pick(i.row()); });
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // setEntries changes the height but not the visibility; showing the panel is up to its user.
    hide();
}

void MentionPickerPanel::setEntries(const QList<MentionEntry>& entries) {
    // The same entries again keep the highlighted row where the user moved it. An empty list goes
    // on even when unchanged, so that a new panel also gets its height of 0.
    if (entries == entries_ && !entries.isEmpty()) return;
    entries_ = entries;
    model_->setEntries(entries);
    // The 8 is the layout's top and bottom margin: 3 entries need 152, while 4 would need 200 and
    // are capped at 180, so they scroll.
    const int content = int(entries.size()) * kRowHeight + 8;
    setFixedHeight(entries.isEmpty() ? 0 : std::min(content, kMaxHeight));
    // The first match is the one Enter picks, and it shows.
    if (!entries.isEmpty()) {
        const QModelIndex first = model_->index(0);
        view_->setCurrentIndex(first);
        view_->scrollTo(first);
    }
}

int MentionPickerPanel::currentRow() const {
    return view_->currentIndex().isValid() ? view_->currentIndex().row() : -1;
}

void MentionPickerPanel::moveCurrent(int delta) {
    if (entries_.isEmpty()) return;
    const int n = int(entries_.size());
    // With no current row, moving down starts at the first row and moving up at the last.
    int row = view_->currentIndex().isValid() ? view_->currentIndex().row() + delta
                                              : (delta > 0 ? 0 : n - 1);
    // Wraps at both ends. C++'s % keeps the sign, so n is added: with 5 rows, -1 gives 4 and 5
    // gives 0.
    row = (row % n + n) % n;
    const QModelIndex index = model_->index(row);
    view_->setCurrentIndex(index);
    view_->scrollTo(index);
}

bool MentionPickerPanel::pickCurrent() {
    if (entries_.isEmpty()) return false;
    const int row = currentRow() >= 0 ? currentRow() : 0;
    pick(row);
    return true;
}

void MentionPickerPanel::pick(int row) {
    if (row < 0 || row >= entries_.size()) return;
    // A copy, so the strings stay valid if a slot replaces the entries during the signal.
    const MentionEntry e = entries_.at(row);
    Q_EMIT mentionPicked(e.userId, e.displayName);
}

QSize MentionPickerPanel::sizeHint() const {
    // Hands the layout the height fixed in setEntries in place of the list view's own hint.
    return QSize(QWidget::sizeHint().width(), height());
}

void MentionPickerPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const AppPalette palette = paletteOf(this);
    p.fillRect(rect(), palette.background());
    p.setPen(QPen(palette.divider(), 0.5));
    p.drawLine(QPointF(0, 0.25), QPointF(width(), 0.25));
}

}  // namespace zelvora::chat
