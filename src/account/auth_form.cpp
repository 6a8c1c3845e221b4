/*
 * Builds a form as one column and keeps, beside its pieces, a list of functions that size them.
 * applyMetrics() runs these in the order they were added, so until its first run the gaps are 0
 * high and the fonts are not set. Gaps that may shrink are also noted in a second list, which
 * shrinkableHeight() adds up so that the page frame can work out how far to shrink them. The
 * functions hold bare pointers, so the labels, fields and links added here must live as long as
 * the form is being sized.
 */
#include "account/auth_form.h"

#include <QLabel>
#include <QPainter>
#include <QSpacerItem>
#include <QVBoxLayout>

#include "ui/accessibility.h"
#include "ui/widgets/login_text_field.h"

namespace zelvora {
namespace {

// The short accent bar under the form's title: 24 × 3, radius 2.
class AccentBar : public QWidget {
public:
    explicit AccentBar(QWidget* parent) : QWidget(parent) { ui::setDecorative(this); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(AppPalette::primaryBlue());
        p.drawRoundedRect(rect(), 2, 2);
    }
};

// Field labels and text links take this size on the wide arrangement.
constexpr double kWideTextSize = 15;

}  // namespace

AuthForm::AuthForm(const QString& title, QWidget* parent)
    : QWidget(parent), column_(new QVBoxLayout(this)) {
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    auto* heading = new QLabel(title, this);
    heading->setTextFormat(Qt::PlainText);
    column_->addWidget(heading);
    addGap(6, false);
    auto* bar = new AccentBar(this);
    column_->addWidget(bar, 0, Qt::AlignLeft);
    addGap(28);
    onMetrics([heading, bar](const AuthMetrics& m) {
        heading->setFont(m.font(textStyle40Medium().withWeight(600)));
        // At least 1 high, as a small vertical scale could round the bar away.
        bar->setFixedSize(m.width(24), std::max(1, m.height(3)));
    });
}

// The spacer gets its height from the function registered here. On the wide arrangement at fit
// 0.5, a gap of 28 becomes 14 if it shrinks and stays 28 if not.
void AuthForm::addGap(double design, bool shrinks) {
    auto* spacer = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    column_->addSpacerItem(spacer);
    if (shrinks) shrinkable_.append({design, nullptr, false});
    onMetrics([this, spacer, design, shrinks](const AuthMetrics& m) {
        spacer->changeSize(0, shrinks ? m.gap(design) : m.height(design), QSizePolicy::Minimum,
                           QSizePolicy::Fixed);
        // changeSize() does not tell the layout, which would go on using its cached sizes without
        // this.
        column_->invalidate();
    });
}

void AuthForm::addRow(QWidget* row, Qt::Alignment alignment) {
    row->setParent(this);
    column_->addWidget(row, 0, alignment);
}

QLabel* AuthForm::addField(const QString& text, ui::LoginTextField* field) {
    auto* label = new QLabel(text, this);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(QStringLiteral("color:%1;").arg(paletteOf(this).textPrimary().name()));
    label->setBuddy(field->lineEdit());
    field->setAccessibleLabel(text);
    column_->addWidget(label);
    addGap(8, false);
    addRow(field);
    onMetrics([label, field](const AuthMetrics& m) {
        label->setFont(m.font(textStyle30Medium(), kWideTextSize));
        // 52 high on both arrangements (scaled vertically), the rest as the
        // arrangement says.
        field->setMetrics(qRound(scaledHeight(52)), m.width(16), qRound(AppSpacing::s16()),
                          m.font(textStyle30()));
    });
    return label;
}

// The gap is the label's own top margin and not a spacer, so it goes away with the label while
// that is hidden. The label starts hidden, and whoever sets its text must also show it.
QLabel* AuthForm::addMessage(double gap, bool shrinks, const TextStyle& style,
                             const QColor& color) {
    auto* label = new QLabel(this);
    label->setTextFormat(Qt::PlainText);  // may be the server's text
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color:%1;").arg(color.name()));
    label->hide();
    column_->addWidget(label);
    if (shrinks) shrinkable_.append({gap, label, true});
    onMetrics([label, gap, shrinks, style](const AuthMetrics& m) {
        label->setFont(m.font(style));
        label->setContentsMargins(0, shrinks ? m.gap(gap) : m.height(gap), 0, 0);
    });
    return label;
}

ui::LinkButton* AuthForm::addLink(QList<ui::LinkButton::Run> runs, Qt::Alignment alignment) {
    auto* link = new ui::LinkButton(std::move(runs), this);
    column_->addWidget(link, 0, alignment);
    onMetrics(
        [link](const AuthMetrics& m) { link->setTextFont(m.font(textStyle30(), kWideTextSize)); });
    return link;
}

// A function added after applyMetrics() has run takes effect only at the next run.
void AuthForm::onMetrics(Applier apply) {
    appliers_.append(std::move(apply));
}

void AuthForm::applyMetrics(const AuthMetrics& m) {
    for (const Applier& apply : appliers_) apply(m);
}

// Uses h() and not gap(), so the sum does not depend on the current fit. `owned` tells a plain
// gap, which counts at all times, from one whose label has been deleted, as the owner is null in
// both cases. isHidden() is asked because isVisible() would also be false while the page itself is
// not yet shown. On the wide arrangement, gaps of 28 and 20 with a hidden message of 6 give 48.
double AuthForm::shrinkableHeight(const AuthMetrics& m) const {
    double sum = 0;
    for (const Shrinkable& s : shrinkable_)
        if (!s.owned || (s.owner && !s.owner->isHidden())) sum += m.h(s.design);
    return sum;
}

}  // namespace zelvora
