/*
 * Hands an address to the system browser and then removes itself from its navigator. The
 * constructor builds the bar and the waiting text, tries the launch, and queues a callback that
 * runs once control is back in the event loop; that callback reports a failed launch and leaves.
 * The back button takes the same way out through leave(), where leaving_ keeps the page from being
 * popped twice. The title is clamped again on each resize, because its line breaks depend on the
 * label's width.
 */
#include "ui/widgets/web_view_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTextLayout>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "platform/external_url.h"
#include "ui/icons/icon_set.h"
#include "ui/navigator.h"
#include "ui/toast.h"
#include "ui/tokens.h"
#include "ui/widgets/icon_button.h"

namespace zelvora::ui {
namespace {
constexpr int kTitleMaxLines = 2;
constexpr double kWaitIconSize = 96;

// `text` laid out in at most `lines` lines of `width`, the last one cut with
// an ellipsis when the text goes on.
QString clampedLines(const QString& text, const QFont& font, int width, int lines) {
    // With no width there is nothing to wrap against, so the text is returned whole.
    if (text.isEmpty() || width <= 0) return text;
    QTextLayout layout(text, font);
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList shown;
    int lastStart = 0;
    bool cut = false;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        // One line more than allowed is laid out just to learn whether the text goes on: with a
        // limit of 2, a valid third line means a cut. The limit must be at least 1, since the cut
        // rewrites the last kept line.
        if (shown.size() == lines) {
            cut = true;
            break;
        }
        lastStart = line.textStart();
        shown.append(text.mid(line.textStart(), line.textLength()));
    }
    layout.endLayout();
    // The last line is rebuilt from its start to the end of the text. The wrapped line alone
    // already fits the width, so eliding it would add no ellipsis.
    if (cut)
        shown.last() = QFontMetrics(font).elidedText(text.mid(lastStart), Qt::ElideRight, width);
    return shown.join(QLatin1Char('\n'));
}
}  // namespace

WebViewPage::WebViewPage(QString title, QString url, QWidget* parent)
    : QWidget(parent), title_(std::move(title)), url_(std::move(url)) {
    setObjectName(QStringLiteral("WebViewPage"));
    setWindowTitle(title_);
    setAutoFillBackground(true);
    const AppPalette tokens = paletteOf(this);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, tokens.background());
    setPalette(pal);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(12, 8, 12, 8);
    auto* back = ui::backButton(this, tokens.textPrimary());
    back->setObjectName(QStringLiteral("back"));
    back_ = back;
    connect(back, &QAbstractButton::clicked, this, &WebViewPage::leave);
    titleLabel_ = new QLabel(this);
    titleLabel_->setObjectName(QStringLiteral("title"));
    titleLabel_->setTextFormat(Qt::PlainText);
    titleLabel_->setAlignment(Qt::AlignCenter);
    titleLabel_->setFont(textStyle34Semibold().font());
    titleLabel_->setAccessibleName(title_);
    // Ignoring the size hint keeps a long title from widening the page; the label gets what the
    // bar has left.
    titleLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    bar->addWidget(back);
    bar->addWidget(titleLabel_, 1);
    // Balances the back button on the other side, so the title is centred on the page and not just
    // in the remaining space.
    bar->addSpacing(back->width());
    column->addLayout(bar);
    column->addStretch(1);
    auto* waiting = new QLabel(QStringLiteral("正在跳转外部浏览器..."), this);
    waiting->setObjectName(QStringLiteral("waiting"));
    waiting->setAlignment(Qt::AlignCenter);
    waiting->setFont(textStyle30().font());
    QPalette grey = waiting->palette();
    grey.setColor(QPalette::WindowText, tokens.textHint());
    waiting->setPalette(grey);
    // Reserves the room above the text where paintEvent() draws the icon; the two must use the
    // same size and gap.
    column->addSpacing(int(scaledSquare(kWaitIconSize) + AppSpacing::s16()));
    column->addWidget(waiting);
    column->addStretch(1);
    elideTitle();

    // The hand-off happens once, at creation; the browser opens on its own.
    const QUrl parsed(url_, QUrl::StrictMode);
    // Text such as "example.com" parses as a valid relative address, so the scheme is tested too;
    // without one, launched_ stays false.
    if (parsed.isValid() && !parsed.scheme().isEmpty()) launched_ = openExternalUrl(parsed);
    // After the first frame the page goes, when it is still on top. A link
    // that reached no browser would otherwise vanish without a word.
    QTimer::singleShot(0, this, [this] {
        if (!launched_)
            showToast(parentWidget() ? parentWidget() : this, QStringLiteral("无法打开链接"),
                      AppToastType::error);
        leave();
    });
}

void WebViewPage::leave() {
    if (leaving_) return;
    // pop() acts on the top page, so it is called only while that is this one; otherwise another
    // page would go. In that case leaving_ stays false and the back button can still leave later.
    if (auto* nav = Navigator::of(parentWidget()); nav && nav->top() == this) {
        // Set before pop(), so a call to leave() made during the pop returns at once.
        leaving_ = true;
        nav->pop();
    }
}

void WebViewPage::elideTitle() {
    titleLabel_->setText(
        clampedLines(title_, titleLabel_->font(), titleLabel_->width(), kTitleMaxLines));
}

void WebViewPage::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    elideTitle();
}

void WebViewPage::paintEvent(QPaintEvent* e) {
    QWidget::paintEvent(e);
    QPainter p(this);
    const double icon = scaledSquare(kWaitIconSize);
    const QLabel* waiting = findChild<QLabel*>(QStringLiteral("waiting"));
    if (!waiting) return;
    // Placed from the label's actual position, so the icon follows the text when the layout moves
    // it.
    const QRectF at((width() - icon) / 2, waiting->y() - AppSpacing::s16() - icon, icon, icon);
    paintIcon(p, at.toRect(), glyph::networkDown, paletteOf(this).textHint());
}

}  // namespace zelvora::ui
