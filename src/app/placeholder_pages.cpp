/*
 * Builds a plain page from a title and a list of text lines, under a bar with a back button. Going
 * back depends on where the page sits, which is looked up at the click and not at construction, so
 * the same page works in either place.
 */
#include "app/placeholder_pages.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/navigator.h"
#include "ui/presentation.h"
#include "ui/tokens.h"

namespace zelvora {

PlaceholderPage::PlaceholderPage(const QString& title, const QStringList& lines, QWidget* parent)
    : QWidget(parent), title_(new QLabel(title, this)), lines_(lines) {
    // A child widget paints no background by default, so without this the page beneath would show
    // through.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, paletteOf(this).background());
    setPalette(pal);

    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(AppSpacing::s16(), AppSpacing::s12(), AppSpacing::s16(),
                            AppSpacing::s16());
    box->setSpacing(AppSpacing::s12());
    auto* bar = new QHBoxLayout;
    auto* back = new QPushButton(QStringLiteral("返回"), this);
    back->setObjectName(QStringLiteral("back"));
    back->setAccessibleName(QStringLiteral("返回"));
    back->setCursor(Qt::PointingHandCursor);
    // Pushed over the whole window or into the detail pane: back leaves either.
    connect(back, &QPushButton::clicked, this, [this] {
        if (DetailPaneStack* stack = detailPaneStackOf(this)) {
            popDetailPage(stack);
        } else if (Navigator* navigator = Navigator::of(parentWidget())) {
            // Pops only while this page is on top, so a late click cannot remove another page.
            if (navigator->top() == this) navigator->pop();
        }
    });
    title_->setObjectName(QStringLiteral("title"));
    title_->setFont(textStyle34Semibold().font());
    bar->addWidget(back);
    bar->addSpacing(AppSpacing::s12());
    bar->addWidget(title_, 1);
    box->addLayout(bar);
    for (const QString& line : lines) {
        auto* l = new QLabel(line, this);
        l->setFont(textStyle30().font());
        // Lets the user select and copy the text with the mouse.
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        l->setWordWrap(true);
        box->addWidget(l);
    }
    // Takes up the spare height so the lines stay together at the top.
    box->addStretch(1);
}

QString PlaceholderPage::title() const {
    return title_->text();
}

}  // namespace zelvora
