#include "chat/settings/remark_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "chat/settings/settings_look.h"
#include "ui/modal_layer.h"
#include "ui/tokens.h"

namespace zelvora::chat {
namespace {

constexpr int kWidth = 300;
constexpr int kActionHeight = 44;

QFont fontOf(double size, int weight) {
    TextStyle s;
    s.size = size;
    s.weight = weight;
    return s.font();
}

QPushButton* action(const QString& text, int weight, const char* corner, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setCursor(Qt::PointingHandCursor);
    b->setFixedHeight(kActionHeight);
    b->setFont(fontOf(17, weight));
    b->setStyleSheet(QStringLiteral("QPushButton{border:none;background:transparent;color:%1;"
                                    "border-bottom-%2-radius:14px;}"
                                    "QPushButton:hover{background:rgba(0,0,0,10);}"
                                    "QPushButton:pressed{background:rgba(0,0,0,24);}"
                                    "QPushButton:focus{background:rgba(2,114,252,20);}")
                         .arg(AppPalette::primaryBlue().name(), QLatin1String(corner)));
    return b;
}

// The first `n` code points of `text`.
QString firstCodePoints(const QString& text, int n) {
    int units = 0;
    for (int seen = 0; units < text.size() && seen < n; ++seen)
        units += (text.at(units).isHighSurrogate() && units + 1 < text.size() &&
                  text.at(units + 1).isLowSurrogate())
                     ? 2
                     : 1;
    return text.left(units);
}

}  // namespace

int codePointCount(const QString& text) {
    int count = 0;
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        ++count;
    }
    return count;
}

QString remarkCounterText(const QString& text) {
    return QString::number(text.size()) + QStringLiteral("/") + QString::number(kRemarkMaxChars);
}

bool remarkCounterWarns(const QString& text) {
    return text.size() >= kRemarkWarnFrom;
}

// --- RemarkLengthValidator ---------------------------------------------------------------

RemarkLengthValidator::RemarkLengthValidator(QLineEdit* field) : QValidator(field), field_(field) {
    if (field) {
        accepted_ = field->text();
        connect(field, &QLineEdit::textChanged, this,
                [this](const QString& text) { accepted_ = text; });
    }
}

QValidator::State RemarkLengthValidator::validate(QString& input, int& pos) const {
    if (codePointCount(input) <= kRemarkMaxChars) return Acceptable;
    // Already full: the edit is refused and the field keeps its text.
    if (codePointCount(accepted_) >= kRemarkMaxChars) return Invalid;
    input = firstCodePoints(input, kRemarkMaxChars);
    pos = std::min(pos, int(input.size()));
    return Acceptable;
}

// --- RemarkDialog ------------------------------------------------------------------------

RemarkDialog::RemarkDialog(const QString& remark, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("RemarkDialog"));
    setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* body = new QVBoxLayout;
    body->setContentsMargins(16, 20, 16, 14);
    body->setSpacing(10);
    title_ = new QLabel(QStringLiteral("设置备注"), this);
    title_->setObjectName(QStringLiteral("title"));
    title_->setFont(fontOf(17, 600));
    title_->setAlignment(Qt::AlignCenter);
    title_->setTextFormat(Qt::PlainText);
    body->addWidget(title_);

    field_ = new QLineEdit(this);
    field_->setObjectName(QStringLiteral("remarkField"));
    field_->setPlaceholderText(QStringLiteral("输入备注名（最多20字）"));
    field_->setAccessibleName(QStringLiteral("设置备注"));
    field_->setFont(fontOf(15, 400));
    field_->setMinimumHeight(36);
    field_->setStyleSheet(
        QStringLiteral("QLineEdit{border:1px solid rgba(60,60,67,60);border-radius:8px;"
                       "padding:0 8px;background:white;}"
                       "QLineEdit:focus{border:1px solid %1;}")
            .arg(AppPalette::primaryBlue().name()));
    field_->setValidator(new RemarkLengthValidator(field_));
    field_->setText(remark);
    body->addWidget(field_);

    counter_ = new QLabel(this);
    counter_->setObjectName(QStringLiteral("counter"));
    counter_->setFont(fontOf(12, 400));
    counter_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    body->addWidget(counter_);
    column->addLayout(body);

    auto* actions = new QHBoxLayout;
    actions->setContentsMargins(0, 1, 0, 0);  // the hairline above
    actions->setSpacing(1);                   // and between
    cancel_ = action(QStringLiteral("取消"), 400, "left", this);
    cancel_->setObjectName(QStringLiteral("cancel"));
    confirm_ = action(QStringLiteral("确定"), 600, "right", this);
    confirm_->setObjectName(QStringLiteral("confirm"));
    confirm_->setDefault(true);
    actions->addWidget(cancel_);
    actions->addWidget(confirm_);
    column->addLayout(actions);
    setTabOrder(field_, cancel_);
    setTabOrder(cancel_, confirm_);

    connect(field_, &QLineEdit::textChanged, this, &RemarkDialog::renderCounter);
    connect(field_, &QLineEdit::returnPressed, this, [this] { Q_EMIT answered(true); });
    connect(cancel_, &QPushButton::clicked, this, [this] { Q_EMIT answered(false); });
    connect(confirm_, &QPushButton::clicked, this, [this] { Q_EMIT answered(true); });
    renderCounter();
}

void RemarkDialog::renderCounter() {
    const QString text = field_->text();
    counter_->setText(remarkCounterText(text));
    QPalette pal = counter_->palette();
    pal.setColor(QPalette::WindowText, remarkCounterWarns(text) ? systemRed() : secondaryLabel());
    counter_->setPalette(pal);
    counter_->setAccessibleName(QStringLiteral("已输入 ") + counter_->text());
}

QSize RemarkDialog::sizeHint() const {
    const int h = layout()->hasHeightForWidth() ? layout()->heightForWidth(kWidth)
                                                : layout()->sizeHint().height();
    return QSize(kWidth, h);
}

void RemarkDialog::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xF2, 0xF2, 0xF2, 250));
    p.drawRoundedRect(QRectF(rect()), 14, 14);
    const QColor line(0x3C, 0x3C, 0x43, 70);
    const QRect actions = cancel_->geometry().united(confirm_->geometry());
    p.fillRect(QRectF(0, actions.top() - 1, width(), 1), line);
    p.fillRect(QRectF(cancel_->geometry().right() + 1, actions.top(), 1, actions.height()), line);
}

void showPeerRemarkDialog(QWidget* context, const QString& remark,
                          std::function<void(const QString& text)> onConfirm) {
    auto* dialog = new RemarkDialog(remark);
    auto* layer = new ui::ModalLayer(dialog);
    layer->setObjectName(QStringLiteral("RemarkLayer"));
    layer->setBarrierDismissible(false);
    layer->setEscapeDismissible(true);  // Escape is the cancel action
    QPointer<RemarkDialog> alive(dialog);
    QObject::connect(dialog, &RemarkDialog::answered, layer,
                     [layer, dialog, onConfirm = std::move(onConfirm)](bool ok) {
                         if (layer->isClosed()) return;
                         const QString text = dialog->field()->text();
                         layer->close(ok);
                         if (ok && onConfirm) onConfirm(text);
                     });
    [[maybe_unused]] auto shown = ui::showModal(context, layer);
    if (!alive) return;
    // The caret after the remark, nothing selected: typing goes on from there.
    alive->field()->setFocus(Qt::OtherFocusReason);
    alive->field()->deselect();
    alive->field()->end(false);
}

}  // namespace zelvora::chat
