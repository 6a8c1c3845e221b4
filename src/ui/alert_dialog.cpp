/*
 * Builds an alert card with a title, a message and two buttons, and lets a coroutine wait for the
 * answer. AlertCard lays out the frame and paints the background and hairlines itself, and
 * AlertDialog adds its message to the card's body. A click emits answered(), which showAlert turns
 * into the result the modal layer closes with. That result comes back from the awaited task as the
 * returned bool.
 */
#include "ui/alert_dialog.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/modal_layer.h"
#include "ui/tokens.h"

namespace zelvora::ui {
namespace {

constexpr int kAlertWidth = 270;
constexpr int kActionHeight = 44;

QFont fontOf(double size, int weight) {
    TextStyle s;
    s.size = size;
    s.weight = weight;
    return s.font();
}

// `corner` is "left" or "right" and completes a style property: "left" gives
// border-bottom-left-radius:14px, matching the radius paintEvent uses for the card.
QPushButton* action(const QString& text, const QColor& colour, int weight, const char* corner,
                    QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setCursor(Qt::PointingHandCursor);
    // Enter takes the action the keyboard is on, as Space does.
    b->setAutoDefault(true);
    b->setFixedHeight(kActionHeight);
    b->setFont(fontOf(17, weight));
    // The card's rounded corner under the button stays rounded when it lights up.
    b->setStyleSheet(QStringLiteral("QPushButton{border:none;background:transparent;color:%1;"
                                    "border-bottom-%2-radius:14px;}"
                                    "QPushButton:hover{background:rgba(0,0,0,10);}"
                                    "QPushButton:pressed{background:rgba(0,0,0,24);}"
                                    "QPushButton:focus{background:rgba(2,114,252,20);}")
                         .arg(colour.name(), QLatin1String(corner)));
    return b;
}

}  // namespace

AlertCard::AlertCard(int width, QString title, QString cancelText, QString confirmText,
                     bool destructive, QWidget* parent)
    : QWidget(parent), width_(width) {
    // Leaves the corners outside the painted rounded rectangle see-through.
    setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The body is a layout of its own, put in the column ahead of the actions, so whatever a
    // subclass adds after this constructor still lands above the buttons.
    body_ = new QVBoxLayout;
    body_->setContentsMargins(16, 20, 16, 20);
    body_->setSpacing(4);
    title_ = new QLabel(std::move(title), this);
    title_->setObjectName(QStringLiteral("title"));
    title_->setFont(fontOf(17, 600));
    title_->setAlignment(Qt::AlignCenter);
    title_->setWordWrap(true);
    // Plain text keeps markup characters in a title as they are instead of having them rendered.
    title_->setTextFormat(Qt::PlainText);
    // An alert of a message only has no empty band above it.
    title_->setVisible(!title_->text().isEmpty());
    body_->addWidget(title_);
    column->addLayout(body_);
    auto* actions = new QHBoxLayout;
    actions->setContentsMargins(0, 1, 0, 0);  // the hairline above
    actions->setSpacing(1);                   // and between
    cancel_ = action(cancelText, AppPalette::primaryBlue(), 400, "left", this);
    cancel_->setObjectName(QStringLiteral("cancel"));
    confirm_ =
        action(confirmText, destructive ? AppPalette::dangerRed() : AppPalette::primaryBlue(),
               destructive ? 400 : 600, "right", this);
    confirm_->setObjectName(QStringLiteral("confirm"));
    actions->addWidget(cancel_);
    actions->addWidget(confirm_);
    column->addLayout(actions);
    connect(cancel_, &QPushButton::clicked, this, [this] { Q_EMIT answered(false); });
    connect(confirm_, &QPushButton::clicked, this, [this] { Q_EMIT answered(true); });
}

// The width is fixed, while the height depends on how the word-wrapped labels break at that width.
// The layout is therefore asked for its height at width_; its ordinary size hint serves only when
// nothing in it depends on the width.
QSize AlertCard::sizeHint() const {
    const int h = layout()->hasHeightForWidth() ? layout()->heightForWidth(width_)
                                                : layout()->sizeHint().height();
    return QSize(width_, h);
}

void AlertCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xF2, 0xF2, 0xF2, 250));
    p.drawRoundedRect(QRectF(rect()), 14, 14);
    // Hairlines above and between the actions.
    const QColor line(0x3C, 0x3C, 0x43, 70);
    // Taken from the laid-out buttons, so the lines follow the row as the text above grows. They
    // fall in the one-pixel gaps left by the layout's top margin and spacing, where no button
    // covers them.
    const QRect actions = cancel_->geometry().united(confirm_->geometry());
    p.fillRect(QRectF(0, actions.top() - 1, width(), 1), line);
    // QRect::right() is the last column inside the rectangle: a cancel button at x 0 and 134 wide
    // has right() 133, so the line fills column 134.
    p.fillRect(QRectF(cancel_->geometry().right() + 1, actions.top(), 1, actions.height()), line);
}

AlertDialog::AlertDialog(QString title, QString message, QString cancelText, QString confirmText,
                         bool destructive, QWidget* parent)
    : AlertCard(kAlertWidth, std::move(title), std::move(cancelText), std::move(confirmText),
                destructive, parent) {
    setObjectName(QStringLiteral("AlertDialog"));
    message_ = new QLabel(std::move(message), this);
    message_->setObjectName(QStringLiteral("message"));
    message_->setFont(fontOf(13, 400));
    message_->setAlignment(Qt::AlignCenter);
    message_->setWordWrap(true);
    message_->setTextFormat(Qt::PlainText);
    body()->addWidget(message_);
}

QCoro::Task<bool> showAlert(QWidget* context, QString title, QString message, QString cancelText,
                            QString confirmText, bool destructive) {
    auto* alert = new AlertDialog(std::move(title), std::move(message), std::move(cancelText),
                                  std::move(confirmText), destructive);
    // The layer is given the card here and is what gets shown and closed; the card only reports
    // the answer.
    auto* layer = new ModalLayer(alert);
    layer->setObjectName(QStringLiteral("AlertLayer"));
    layer->setBarrierDismissible(false);
    // Escape takes the cancel action.
    layer->setEscapeDismissible(true);
    // With the layer as context object, the connection ends when the layer is destroyed.
    QObject::connect(alert, &AlertDialog::answered, layer,
                     [layer](bool confirmed) { layer->close(confirmed); });
    // The keyboard starts on the action that loses nothing: "cancel" when the
    // other one destroys something, so a stray Enter never deletes.
    QPointer<QPushButton> start = destructive ? alert->cancelButton() : alert->confirmButton();
    // A QCoro task starts running when it is called, so the layer can already be up here while the
    // await is put off. Focus has to be set in between, because code after the co_await runs only
    // once the alert has closed.
    auto shown = showModal(context, layer);
    // The QPointer turns null if the card was destroyed during showModal, and a button that isn't
    // visible is left without focus.
    if (start && start->isVisible()) start->setFocus(Qt::PopupFocusReason);
    QVariant result;
    result = co_await std::move(shown);
    // An invalid QVariant converts to false, so closing without a result counts as cancel.
    co_return result.toBool();
}

}  // namespace zelvora::ui
