/*
 * Lets the user choose the app's text size on a five-position slider and shows the result on
 * sample chat bubbles. The slider's positions are evenly spaced while the real steps are not, so
 * each move is turned into a value and snapped to the nearest step. A changed step goes first to
 * the bubbles and labels, which animate towards it, and then to the app-wide setting. That setting
 * and the screen scale signal back when they change, and the page's hand-painted widgets are then
 * measured and placed again.
 */
#include "settings/font_size_page.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QSlider>
#include <QTextLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "platform/preferences.h"
#include "render/render_metrics.h"
#include "settings/font_size_slider.h"
#include "settings/page_frame.h"
#include "settings/settings_card.h"
#include "ui/font_scale_settings.h"
#include "ui/tokens.h"

namespace zelvora::settings {
namespace {

constexpr double kFontMinStep = 0.85;
constexpr double kFontMaxStep = 1.5;
// Four equal strides span the five slider positions: (1.5 - 0.85) / 4 = 0.1625.
constexpr double kFontSliderStride = (kFontMaxStep - kFontMinStep) / 4;
constexpr int kFontLabelAnimationMs = 180;
constexpr double kBubbleMaxWidth = 480;

// The preview's text is a text message's body: the same design size and
// line height, at the page's step instead of the app's scale.
TextStyle previewTextStyle() {
    return TextStyle{render::kMessageTextSize, 400, render::kMessageTextLineHeight, 0};
}

// One step label: primary and semibold when lit, grey otherwise (180 ms between).
class FontStepLabel : public QWidget {
public:
    FontStepLabel(QString text, QWidget* parent) : QWidget(parent), text_(std::move(text)) {
        setObjectName(QStringLiteral("FontStepLabel"));
        setAccessibleName(text_);
        anim_.setDuration(kFontLabelAnimationMs);
        anim_.setEasingCurve(QEasingCurve::OutCubic);
        connect(&anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            t_ = v.toDouble();
            update();
        });
    }
    // Starts from the blend currently on screen, so a label that is switched back halfway through
    // a change reverses smoothly instead of jumping. An unchanged state returns early and leaves a
    // running animation alone.
    void setLit(bool lit) {
        if (lit == lit_) return;
        lit_ = lit;
        anim_.stop();
        anim_.setStartValue(t_);
        anim_.setEndValue(lit ? 1.0 : 0.0);
        anim_.start();
    }
    bool lit() const { return lit_; }
    QString text() const { return text_; }
    // Measures with the semibold weight even when unlit, so the label's box doesn't change when it
    // lights up. The four extra pixels leave a little air around the text.
    QSize sizeHint() const override {
        QFont f = textStyle26().withWeight(600).font();
        return QFontMetrics(f).size(0, text_) + QSize(4, 4);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // The weight can't be blended like the colour, so it switches once, at the halfway point
        // of the animation.
        QFont f = textStyle26().withWeight(t_ >= 0.5 ? 600 : 400).font();
        p.setFont(f);
        const QColor grey(0x9CA3AF);
        const QColor lit = AppPalette::primaryBlue();
        const QColor c = QColor::fromRgbF(grey.redF() + (lit.redF() - grey.redF()) * t_,
                                          grey.greenF() + (lit.greenF() - grey.greenF()) * t_,
                                          grey.blueF() + (lit.blueF() - grey.blueF()) * t_);
        p.setPen(c);
        p.drawText(rect(), Qt::AlignCenter, text_);
    }

private:
    QString text_;
    bool lit_ = false;
    double t_ = 0;
    QVariantAnimation anim_;
};

// The step labels, each centred under its step of the slider (kept inside
// the row at both ends).
class FontStepRow : public QWidget {
public:
    // The filter tells the row when the slider moves or resizes, since the labels follow the
    // slider's geometry as well as the row's own.
    FontStepRow(FontSizeSlider* slider, QWidget* parent) : QWidget(parent), slider_(slider) {
        slider_->installEventFilter(this);
    }
    // The order of the calls matters: the first label added belongs to slider position 0, the next
    // to 1, and so on. The labels are placed by hand, not by a layout.
    void add(QWidget* label) {
        label->setParent(this);
        labels_.append(label);
        place();
    }
    // Asks for the height of the tallest label and for no width of its own, leaving the width to
    // the surrounding layout.
    QSize sizeHint() const override {
        int h = 0;
        for (QWidget* l : labels_) h = std::max(h, l->sizeHint().height());
        return {0, h};
    }
    void place() {
        for (qsizetype i = 0; i < labels_.size(); ++i) {
            QWidget* l = labels_[i];
            const QSize size = l->sizeHint();
            // The slider is not a child of this row, so the point travels up to their common
            // window and down again. Both widgets must be in the same window for this to hold.
            const QPoint step =
                mapFrom(window(), slider_->mapTo(window(), QPoint(int(slider_->xOf(int(i))), 0)));
            // Centres the label under its step, then keeps it within the row. A 40-pixel label
            // whose step is at 10 would start at -10 and is moved to 0. The inner max keeps the
            // upper bound from falling below 0 when the row is narrower than the label.
            const int x =
                std::clamp(step.x() - size.width() / 2, 0, std::max(0, width() - size.width()));
            l->setGeometry(x, 0, size.width(), height());
        }
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        // Reacts to the event without consuming it, so the slider still handles its own move or
        // resize.
        if (o == slider_ && (e->type() == QEvent::Resize || e->type() == QEvent::Move)) place();
        return QWidget::eventFilter(o, e);
    }
    void resizeEvent(QResizeEvent*) override { place(); }
    void moveEvent(QMoveEvent*) override { place(); }

private:
    FontSizeSlider* slider_;
    QList<QWidget*> labels_;
};

}  // namespace

// The scales run upwards and their index is also the slider position and the index of the step
// label, so a change in the number of steps has to be carried over to the slider's range and
// stride.
const QList<FontScaleStep>& fontScaleSteps() {
    static const QList<FontScaleStep> steps{{0.85, QStringLiteral("小")},
                                            {1.0, QStringLiteral("标准")},
                                            {1.15, QStringLiteral("大")},
                                            {1.3, QStringLiteral("较大")},
                                            {1.5, QStringLiteral("超大")}};
    return steps;
}

// Returns the table's own number, which lets later code compare with == instead of a tolerance. On
// a tie the strict comparison keeps the step found first, the smaller one.
double snapToFontStep(double x) {
    double best = fontScaleSteps().first().scale;
    double bestDistance = std::abs(x - best);
    for (const FontScaleStep& step : fontScaleSteps()) {
        const double d = std::abs(x - step.scale);
        if (d < bestDistance) {
            best = step.scale;
            bestDistance = d;
        }
    }
    return best;
}

// Maps a position to its evenly spaced value, before snapping: 0 to 4 give 0.85, 1.0125, 1.175,
// 1.3375 and 1.5. These snap to 0.85, 1.0, 1.15, 1.3 and 1.5, so no two positions share a step.
// Positions outside the range are clamped.
double fontSliderValue(int position) {
    return kFontMinStep + std::clamp(position, 0, 4) * kFontSliderStride;
}

// ---- FontPreviewBubble -----------------------------------------------------

FontPreviewBubble::FontPreviewBubble(double scale, QString text, bool isMe, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), isMe_(isMe), target_(scale), shown_(scale) {
    setObjectName(QStringLiteral("FontPreviewBubble"));
    setAccessibleName(text_);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    anim_.setDuration(kAnimationMs);
    anim_.setEasingCurve(QEasingCurve::OutCubic);
    connect(&anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        shown_ = v.toDouble();
        // The bubble's size depends on the scale being shown, so the layout is told at each
        // animation tick, not just at the end.
        updateGeometry();
        update();
    });
}

// Compares with the target rather than the scale on screen, so asking again for the same step
// doesn't restart the animation. A new target in mid-animation continues from the size now shown.
void FontPreviewBubble::setScale(double scale) {
    if (scale == target_) return;
    target_ = scale;
    anim_.stop();
    anim_.setStartValue(shown_);
    anim_.setEndValue(scale);
    anim_.start();
}

QFont FontPreviewBubble::textFont() const {
    // At the page's value this is the font of a real text bubble: the step is
    // applied once, not on top of the app-wide scale.
    QFont f = previewTextStyle().font();
    // Follows the animated scale, so measuring and painting agree at each tick. A pixel size must
    // be a whole number above zero, hence the rounding and the floor of 1.
    f.setPixelSize(std::max(1, int(std::lround(scaledFont(previewTextStyle().size) * shown_))));
    return f;
}

double FontPreviewBubble::lineHeight() const {
    const QFont f = textFont();
    // Takes the larger of the font's natural height and the design's multiple of its pixel size,
    // so tall glyphs don't run into the next line.
    return std::max(QFontMetricsF(f).height(), f.pixelSize() * previewTextStyle().lineHeight);
}

// Wraps the text at the given width and returns the pieces. Measuring and painting both go through
// here, which keeps the drawn lines in step with the computed height.
QStringList FontPreviewBubble::lines(double textWidth) const {
    QStringList out;
    QTextLayout layout(text_, textFont());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(textWidth);
        out << text_.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    return out;
}

// Shrinks the bubble to its widest line, up to the smaller of the given width and the scaled
// maximum. With 300 available, a higher maximum and 16 of padding on each side, the text may take
// 268; if its widest line is 150, the bubble is 182 wide. The user's own bubble then starts at 300
// - 182 = 118, the others at 0.
QRect FontPreviewBubble::bubbleRect(int width) const {
    const QFontMetricsF fm(textFont());
    const double padH = AppSpacing::s16();
    const double padV = AppSpacing::s12();
    const double maxWidth = std::min<double>(width, scaledWidth(kBubbleMaxWidth));
    // The floor of 10 leaves the line breaker a usable width even when the widget is narrower than
    // its padding.
    const double textMax = std::max(10.0, maxWidth - 2 * padH);
    double textWidth = 0;
    const QStringList shown = lines(textMax);
    for (const QString& line : shown) textWidth = std::max(textWidth, fm.horizontalAdvance(line));
    const int w = int(std::ceil(std::min(textMax, textWidth) + 2 * padH));
    // Counts at least one line, so the bubble has the height of a line of text even if there are
    // none to show.
    const int h = int(std::ceil(std::max<qsizetype>(1, shown.size()) * lineHeight() + 2 * padV));
    const int x = isMe_ ? width - w : 0;
    return QRect(x, 0, w, h);
}

// Offers the bubble's maximum width and the height the text needs when wrapped at that width.
QSize FontPreviewBubble::sizeHint() const {
    const int w = int(scaledWidth(kBubbleMaxWidth));
    return QSize(w, heightForWidth(w));
}

int FontPreviewBubble::heightForWidth(int width) const {
    return bubbleRect(width).height();
}

void FontPreviewBubble::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppPalette pal = paletteOf(this);
    const QRectF r = bubbleRect(width());
    QColor fill = isMe_ ? AppPalette::primaryBlue() : QColor(pal.isDark() ? 0x374151 : 0xF3F4F6);
    // The user's bubble is a light tint of the primary colour, so the same dark or light text
    // colour can serve both kinds of bubble.
    if (isMe_) fill.setAlphaF(0.12);
    const double big = AppRadius::r16();
    const double small = scaledRadius(8);
    // The small corner is the top right on the user's bubble, the top left otherwise.
    const double tl = isMe_ ? big : small;
    const double tr = isMe_ ? small : big;
    QPainterPath path;
    // Traces the outline clockwise from the top edge, rounding each corner with a curve whose
    // control point is the corner itself. The two bottom corners share the larger radius.
    path.moveTo(r.left() + tl, r.top());
    path.lineTo(r.right() - tr, r.top());
    path.quadTo(r.right(), r.top(), r.right(), r.top() + tr);
    path.lineTo(r.right(), r.bottom() - big);
    path.quadTo(r.right(), r.bottom(), r.right() - big, r.bottom());
    path.lineTo(r.left() + big, r.bottom());
    path.quadTo(r.left(), r.bottom(), r.left(), r.bottom() - big);
    path.lineTo(r.left(), r.top() + tl);
    path.quadTo(r.left(), r.top(), r.left() + tl, r.top());
    p.fillPath(path, fill);
    p.setFont(textFont());
    p.setPen(pal.isDark() ? QColor(0xF9FAFB) : QColor(0x111827));
    // Line by line at the bubble's own line height, so none is clipped.
    const QRectF text =
        r.adjusted(AppSpacing::s16(), AppSpacing::s12(), -AppSpacing::s16(), -AppSpacing::s12());
    const double step = lineHeight();
    double y = text.top();
    // Wraps again at the final inner width. The extra pixel absorbs rounding, so a line that just
    // fitted during measuring isn't broken once more here.
    for (const QString& line : lines(std::max(10.0, text.width() + 1))) {
        p.drawText(QRectF(text.left(), y, text.width() + 1, step),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line);
        y += step;
    }
}

// ---- FontSizePage ------------------------------------------------------------

FontSizePage::FontSizePage(QWidget* parent) : FontSizePage(Preferences::instance(), parent) {}

// The starting value is clamped but not snapped: a stored 2.0 becomes 1.5, while 1.2 stays 1.2 and
// shows the bubbles at that size until the slider is moved.
FontSizePage::FontSizePage(Preferences& prefs, QWidget* parent)
    : QWidget(parent),
      prefs_(prefs),
      value_(std::clamp(FontScaleSettings::instance().value(), kFontMinStep, kFontMaxStep)),
      slider_(new FontSizeSlider) {
    setObjectName(QStringLiteral("FontSizePage"));
    QVBoxLayout* page = settingsPageColumn(this, QStringLiteral("字号设置"));

    // The preview: three bubbles in a card, centred.
    auto* previewArea = new QWidget;
    auto* previewBox = new QVBoxLayout(previewArea);
    previewBox->setContentsMargins(int(AppSpacing::s16()), int(AppSpacing::s16()),
                                   int(AppSpacing::s16()), int(AppSpacing::s16()));
    auto* bubbles = new QWidget;
    auto* bubbleBox = new QVBoxLayout(bubbles);
    bubbleBox->setContentsMargins(int(AppSpacing::s16()), int(AppSpacing::s24()),
                                  int(AppSpacing::s16()), int(AppSpacing::s24()));
    bubbleBox->setSpacing(int(scaledHeight(40)));
    const struct {
        const char* text;
        bool isMe;
    } samples[] = {{"你好，今天天气不错！", false},
                   {"是啊，一起出去走走吧", true},
                   {"好的，下午三点见！", false}};
    bubbleBox->addStretch(1);
    for (const auto& sample : samples) {
        auto* bubble = new FontPreviewBubble(value_, QString::fromUtf8(sample.text), sample.isMe);
        bubbles_.append(bubble);
        bubbleBox->addWidget(bubble);
    }
    bubbleBox->addStretch(1);
    previewBox->addWidget(settingsCard({bubbles}), 1);
    page->addWidget(previewArea, 1);

    // The panel: hint, slider between the two "A"s, the step labels.
    auto* panel = new QWidget;
    panel->setObjectName(QStringLiteral("FontSizePanel"));
    panel->setAutoFillBackground(true);
    QPalette panelPal = panel->palette();
    panelPal.setColor(QPalette::Window, paletteOf(this).card());
    panel->setPalette(panelPal);
    auto* panelBox = new QVBoxLayout(panel);
    panelBox->setContentsMargins(int(AppSpacing::s24()), int(AppSpacing::s16()),
                                 int(AppSpacing::s24()), int(AppSpacing::s24()));
    panelBox->setSpacing(int(AppSpacing::s12()));
    auto* hint = new QLabel(QStringLiteral("拖动滑块调整字体大小"));
    hint->setFont(textStyle26().font());
    QPalette greyPal = hint->palette();
    greyPal.setColor(QPalette::WindowText, QColor(0x9CA3AF));
    hint->setPalette(greyPal);
    panelBox->addWidget(hint, 0, Qt::AlignHCenter);

    auto* sliderRow = new QHBoxLayout;
    auto* smallA = new QLabel(QStringLiteral("A"));
    smallA->setFont(textStyle26().withWeight(500).font());
    smallA->setPalette(greyPal);
    smallA->setAccessibleName(QStringLiteral("小"));
    auto* largeA = new QLabel(QStringLiteral("A"));
    largeA->setFont(TextStyle{40, 600, 1.3, 0}.font());
    largeA->setPalette(greyPal);
    largeA->setAccessibleName(QStringLiteral("超大"));
    slider_->setObjectName(QStringLiteral("FontSizeSlider"));
    // Positions 0 to 4, one for each entry of fontScaleSteps().
    slider_->setRange(0, 4);
    slider_->setSingleStep(1);
    slider_->setPageStep(1);
    slider_->setTracking(true);
    slider_->setFocusPolicy(Qt::StrongFocus);
    slider_->setAccessibleName(QStringLiteral("字号"));
    // The position nearest the page's value (a stored 2.0 stands at the end).
    slider_->setValue(int(std::lround((value_ - kFontMinStep) / kFontSliderStride)));
    // Connected after the initial setValue, so opening the page doesn't count as a choice and
    // doesn't write the setting.
    connect(slider_, &QSlider::valueChanged, this, &FontSizePage::onSliderMoved);
    sliderRow->addWidget(smallA);
    sliderRow->addWidget(slider_, 1);
    sliderRow->addWidget(largeA);
    panelBox->addLayout(sliderRow);

    // Built after the slider's layout has joined the panel: adding a label places it at once,
    // which needs the slider and the row under a common window.
    auto* labelRow = new FontStepRow(static_cast<FontSizeSlider*>(slider_), panel);
    labelRow->setObjectName(QStringLiteral("FontStepRow"));
    for (qsizetype i = 0; i < fontScaleSteps().size(); ++i) {
        auto* label = new FontStepLabel(fontScaleSteps()[i].label, panel);
        stepLabels_.append(label);
        labelRow->add(label);
    }
    panelBox->addWidget(labelRow);
    page->addWidget(panel);
    refreshLabels();
    // The whole app, this page included, changes size with the scale: the
    // painted labels and bubbles measure themselves again.
    const auto remeasure = [this] {
        for (QWidget* label : std::as_const(stepLabels_)) label->updateGeometry();
        if (!stepLabels_.isEmpty())
            if (auto* row = dynamic_cast<FontStepRow*>(stepLabels_.first()->parentWidget())) {
                row->updateGeometry();
                // The labels are in no layout, so the row has to move them itself; updateGeometry
                // alone would leave them at their old sizes.
                row->place();
            }
        for (FontPreviewBubble* bubble : std::as_const(bubbles_)) bubble->updateGeometry();
    };
    connect(&FontScaleSettings::instance(), &FontScaleSettings::valueChanged, this, remeasure);
    connect(&ScreenScale::instance(), &ScreenScale::rebuilt, this, remeasure);
}

// Returns a null string when no label is lit, which is the case while the value lies between two
// steps.
QString FontSizePage::highlightedLabel() const {
    for (QWidget* w : stepLabels_) {
        auto* label = static_cast<FontStepLabel*>(w);
        if (label->lit()) return label->text();
    }
    return QString();
}

// Brings the page's own value, bubbles and labels up to date before passing the step on. If that
// sets off a remeasure through the settings' signal, it already finds the new step.
void FontSizePage::onSliderMoved(int position) {
    const double s = snapToFontStep(fontSliderValue(position));
    if (s == value_) return;
    value_ = s;
    for (FontPreviewBubble* bubble : std::as_const(bubbles_)) bubble->setScale(s);
    refreshLabels();
    setFontScale(s, FontScaleSettings::instance(), prefs_);
}

void FontSizePage::refreshLabels() {
    QString lit;
    for (qsizetype i = 0; i < stepLabels_.size(); ++i) {
        // An exact comparison is enough because a moved slider stores a number taken from this
        // same table. A starting value such as 1.2 matches no step, so no label is lit and the
        // description is empty.
        const bool exact = fontScaleSteps()[i].scale == value_;
        static_cast<FontStepLabel*>(stepLabels_[i])->setLit(exact);
        if (exact) lit = fontScaleSteps()[i].label;
    }
    // A screen reader hears the step, not the slider's position number.
    slider_->setAccessibleDescription(lit);
    // The explicit event goes out just for a slider on screen; the call from the constructor,
    // before the page is shown, skips it.
    if (slider_->isVisible()) {
        QAccessibleEvent event(slider_, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&event);
    }
}

}  // namespace zelvora::settings
