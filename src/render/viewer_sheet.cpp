/*
 * Builds a dark bottom sheet from a list of actions and suspends the caller until it closes. A
 * clicked row closes the modal layer it sits in with its own id, and that id comes back as the
 * result of the awaited sheet call, which the coroutine returns as text.
 */
#include "render/viewer_sheet.h"

#include <QFrame>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "ui/modal_layer.h"
#include "ui/tokens.h"
#include "ui/widgets/viewer_controls.h"

namespace zelvora::render {

namespace {

// The card under the rows: dark, rounded above, with an optional handle.
class ViewerSheetCard : public QWidget {
public:
    ViewerSheetCard(bool handle, QWidget* parent = nullptr) : QWidget(parent), handle_(handle) {
        setAttribute(Qt::WA_TranslucentBackground);
        setAccessibleName(QStringLiteral("操作"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x1C, 0x1C, 0x1E));
        const double r = scaledRadius(16);
        // The rect reaches one radius below the widget, so its lower rounded corners are cut off
        // and only the top ones show.
        p.drawRoundedRect(QRectF(rect()).adjusted(0, 0, 0, r), r, r);
        if (handle_) {
            p.setBrush(QColor(255, 255, 255, 77));
            const double w = scaledWidth(36);
            p.drawRoundedRect(QRectF((width() - w) / 2, scaledHeight(8), w, 4), 2, 2);
        }
    }

private:
    bool handle_;
};

}  // namespace

QCoro::Task<QString> showViewerSheet(QWidget* context, QList<ViewerSheetAction> actions,
                                     bool dragHandle) {
    QWidget* card = new ViewerSheetCard(dragHandle);
    auto* column = new QVBoxLayout(card);
    // With a handle the rows start 20 units down, which clears the handle that begins at 8 units
    // and is 4 pixels high.
    column->setContentsMargins(0, dragHandle ? qRound(scaledHeight(20)) : qRound(scaledHeight(8)),
                               0, qRound(scaledHeight(16)));
    column->setSpacing(0);
    QWidget* first = nullptr;
    for (const ViewerSheetAction& action : actions) {
        if (action.dividerBefore) {
            auto* line = new QFrame(card);
            line->setFixedHeight(1);
            line->setStyleSheet(
                QStringLiteral("background: rgba(255,255,255,0.12); border: none;"));
            column->addWidget(line);
        }
        auto* row = new ui::ViewerSheetRow(action.icon, action.label, card);
        if (!first) first = row;
        const QString id = action.id;
        // The layer is looked up at click time, since the card is only handed to the sheet call
        // further down.
        QObject::connect(row, &QAbstractButton::clicked, row, [row, id] {
            if (ui::ModalLayer* layer = ui::ModalLayer::of(row)) layer->close(id);
        });
        column->addWidget(row);
    }
    // Queued, so the focus is set from the event loop after the sheet call below has begun. The
    // row is the context object, so the call is dropped if the row is destroyed first.
    if (first)
        QMetaObject::invokeMethod(
            first, [first] { first->setFocus(); }, Qt::QueuedConnection);
    const QVariant result = co_await ui::showModalBottomSheet(context, card);
    co_return result.toString();
}

}  // namespace zelvora::render
