/*
 * Lets the user tune the camera filter while settings_, the controls and the room's filter are
 * kept in step. The constructor builds the controls but hides them behind a spinner; load, run
 * from the event loop, reads the saved values, shows the controls and applies the values to the
 * room. From then on each user action makes an edited copy of settings_ and hands it to change,
 * which stores, shows, applies and saves it. render only carries settings_ to the widgets and
 * never starts a change itself.
 */
#include "meetings/beauty_panel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include "calls/call_widgets.h"
#include "meetings/meeting_trtc.h"

namespace zelvora::meetings {
namespace {

const QColor kBeautySheetColor(0x1C, 0x1C, 0x28);
const QString kBeautyAccent = QStringLiteral("#3B82F6");

// The background rule is appended straight to `style`, so a caller's style must end with a
// semicolon, as "color:white;" does.
QLabel* beautyText(const QString& text, const QString& style, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(style + QStringLiteral("background:transparent;"));
    return label;
}

}  // namespace

// The room and its preferences are held by reference and have to outlive the panel.
BeautyPanel::BeautyPanel(MeetingTRTC& room, QWidget* parent)
    : QWidget(parent), room_(room), prefs_(room.beautyPreferences()) {
    setObjectName(QStringLiteral("beautyPanel"));
    setAccessibleName(QStringLiteral("美颜设置"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 8, 20, 20);
    column->setSpacing(12);

    auto* handle = new QWidget(this);
    handle->setFixedSize(36, 4);
    handle->setAttribute(Qt::WA_StyledBackground);
    handle->setStyleSheet(QStringLiteral("background:rgba(255,255,255,0.3);border-radius:2px;"));
    column->addWidget(handle, 0, Qt::AlignHCenter);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(beautyText(QStringLiteral("✨"), QStringLiteral("color:#F9A8D4;"), this));
    header->addWidget(beautyText(QStringLiteral("美颜设置"),
                                 QStringLiteral("color:white;font-size:17px;font-weight:600;"),
                                 this));
    header->addStretch(1);
    column->addLayout(header);

    loading_ = new QWidget(this);
    loading_->setObjectName(QStringLiteral("beautyLoading"));
    loading_->setFixedHeight(200);
    loading_->setAccessibleName(QStringLiteral("加载中"));
    auto* spinRow = new QVBoxLayout(loading_);
    spinRow->addWidget(new calls::CallSpinner(20, loading_), 0, Qt::AlignCenter);
    column->addWidget(loading_);

    body_ = new QWidget(this);
    auto* rows = new QVBoxLayout(body_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(10);
    rows->addWidget(
        beautyText(QStringLiteral("美颜风格"), QStringLiteral("color:#9CA3AF;"), body_));
    auto* segmentBox = new QWidget(body_);
    segmentBox->setObjectName(QStringLiteral("beautyStyle"));
    segmentBox->setAttribute(Qt::WA_StyledBackground);
    // The id selector keeps the background and the rounded corners on the box; a rule without it
    // would pass to the segments inside as well.
    segmentBox->setStyleSheet(
        QStringLiteral("#beautyStyle{background:rgba(255,255,255,0.08);border-radius:8px;}"));
    auto* segmentRow = new QHBoxLayout(segmentBox);
    segmentRow->setContentsMargins(2, 2, 2, 2);
    segmentRow->setSpacing(2);
    const QString names[2] = {QStringLiteral("光滑"), QStringLiteral("自然")};
    // The loop index is at once the place in segments_ and the value stored as the style: 0 for
    // "光滑", 1 for "自然".
    for (int style = 0; style < 2; ++style) {
        auto* segment = new QPushButton(names[style], segmentBox);
        segment->setObjectName(QStringLiteral("beautyStyle%1").arg(style));
        segment->setCheckable(true);
        segment->setFocusPolicy(Qt::StrongFocus);
        segment->setCursor(Qt::PointingHandCursor);
        segment->setMinimumHeight(32);
        connect(segment, &QPushButton::clicked, this, [this, style] {
            // Choosing the segment already chosen changes nothing (and keeps it chosen).
            if (settings_.style == style) {
                // A checkable button has already toggled itself when clicked arrives, so the
                // chosen segment is now unchecked and render checks it again. Nothing is applied
                // or saved.
                render();
                return;
            }
            BeautySettings next = settings_;
            next.style = style;
            change(next);
        });
        segmentRow->addWidget(segment, 1);
        segments_[style] = segment;
    }
    rows->addWidget(segmentBox);
    level_ = addSliderRow(body_, QStringLiteral("磨皮"), &BeautySettings::level);
    whiteness_ = addSliderRow(body_, QStringLiteral("美白"), &BeautySettings::whiteness);
    ruddy_ = addSliderRow(body_, QStringLiteral("红润"), &BeautySettings::ruddy);
    reset_ = new QPushButton(QStringLiteral("恢复默认"), body_);
    reset_->setObjectName(QStringLiteral("beautyReset"));
    reset_->setCursor(Qt::PointingHandCursor);
    reset_->setMinimumHeight(40);
    reset_->setStyleSheet(QStringLiteral("QPushButton{color:white;background:rgba(255,255,255,0.1);"
                                         "border:none;border-radius:10px;}"
                                         "QPushButton:focus{border:1px solid %1;}")
                              .arg(kBeautyAccent));
    // Takes the same way as any other edit, so the defaults are applied to the room and overwrite
    // the saved values at once.
    connect(reset_, &QPushButton::clicked, this, [this] { change(BeautySettings::defaults()); });
    rows->addSpacing(4);
    rows->addWidget(reset_);
    column->addWidget(body_);
    body_->hide();

    // Gives the hidden controls the default values without touching the room or the preferences.
    // The segments, sliders and value labels must all exist by now, because render uses them.
    render();
    // The saved settings arrive after the first frame, as a read from the store would.
    QTimer::singleShot(0, this, &BeautyPanel::load);
}

// Asks for a fixed width of 420 and leaves the height to the layout, which changes when the
// controls replace the spinner.
QSize BeautyPanel::sizeHint() const {
    return {420, QWidget::sizeHint().height()};
}

// Gives null for anything but 0 and 1, so the two-element array is not read past its ends.
QPushButton* BeautyPanel::styleSegment(int style) const {
    return style == 0 || style == 1 ? segments_[style] : nullptr;
}

// Searches the pairs that addSliderRow recorded; a slider that is not one of this panel's gives
// null.
QLabel* BeautyPanel::valueLabel(const QSlider* slider) const {
    for (const auto& [s, label] : values_)
        if (s == slider) return label;
    return nullptr;
}

// Adds a caption line and a slider to `body`, whose layout must already be a QVBoxLayout, since
// the cast is unchecked. `field` names the member the slider edits, which lets one handler serve
// all three rows. The value label starts empty and is filled by render.
QSlider* BeautyPanel::addSliderRow(QWidget* body, const QString& label,
                                   int BeautySettings::*field) {
    auto* top = new QHBoxLayout;
    top->addWidget(beautyText(label, QStringLiteral("color:white;"), body));
    top->addStretch(1);
    QLabel* value =
        beautyText(QString(), QStringLiteral("color:%1;font-weight:600;").arg(kBeautyAccent), body);
    top->addWidget(value);
    static_cast<QVBoxLayout*>(body->layout())->addLayout(top);
    auto* slider = new QSlider(Qt::Horizontal, body);
    slider->setRange(BeautySettings::kMinLevel, BeautySettings::kMaxLevel);
    slider->setSingleStep(1);
    slider->setPageStep(1);
    slider->setTickInterval(1);
    slider->setAccessibleName(label);
    slider->setFocusPolicy(Qt::StrongFocus);
    slider->setStyleSheet(
        QStringLiteral("QSlider::groove:horizontal{height:4px;background:rgba(255,255,255,0.15);"
                       "border-radius:2px;}"
                       "QSlider::sub-page:horizontal{background:%1;border-radius:2px;}"
                       "QSlider::handle:horizontal{background:white;width:18px;height:18px;"
                       "margin:-7px 0;border-radius:9px;}")
            .arg(kBeautyAccent));
    // Moving the level from 6 to 7 copies settings_, sets the one member to 7 and passes the copy
    // on, so the other three values stay as they are.
    connect(slider, &QSlider::valueChanged, this, [this, field](int v) {
        // Whole steps only: the slider's value is already the rounded one.
        if (settings_.*field == v) return;
        BeautySettings next = settings_;
        next.*field = v;
        change(next);
    });
    static_cast<QVBoxLayout*>(body->layout())->addWidget(slider);
    // The pairing is what lets render find the label that belongs to a slider.
    values_.append({slider, value});
    return slider;
}

// Shows and applies the saved settings but does not write them back, as change would. The levels
// reach the room already limited to their range by read.
void BeautyPanel::load() {
    settings_ = BeautySettings::read(prefs_);
    loaded_ = true;
    loading_->hide();
    body_->show();
    render();
    // The spinner area and the controls differ in height, so the panel is fitted again after the
    // swap.
    adjustSize();
    room_.setBeauty(settings_.style, settings_.level, settings_.whiteness, settings_.ruddy);
}

void BeautyPanel::change(const BeautySettings& next) {
    // Must come before render, which takes its values from settings_ and not from `next`.
    settings_ = next;
    render();
    room_.setBeauty(next.style, next.level, next.whiteness, next.ruddy);
    // Saved in the background by the preferences; nothing waits for the file.
    next.write(prefs_);
}

void BeautyPanel::render() {
    for (int style = 0; style < 2; ++style) {
        QPushButton* segment = segments_[style];
        const bool chosen = settings_.style == style;
        segment->setChecked(chosen);
        segment->setStyleSheet(
            QStringLiteral("QPushButton{border:none;border-radius:6px;color:%1;font-weight:%2;"
                           "background:%3;}QPushButton:focus{border:1px solid %4;}")
                .arg(chosen ? QStringLiteral("white") : QStringLiteral("#9CA3AF"),
                     chosen ? QStringLiteral("600") : QStringLiteral("400"),
                     chosen ? QStringLiteral("rgba(255,255,255,0.18)")
                            : QStringLiteral("transparent"),
                     kBeautyAccent));
    }
    const std::pair<QSlider*, int> levels[] = {
        {level_, settings_.level}, {whiteness_, settings_.whiteness}, {ruddy_, settings_.ruddy}};
    for (const auto& [slider, v] : levels) {
        // Keeps valueChanged silent while the slider is set by code, so that only a user's move
        // counts as an edit. The blocker ends with each turn of the loop.
        const QSignalBlocker quiet(slider);
        slider->setValue(v);
        // Set here directly, because the slider sends no signal at this point that could update
        // the number.
        if (QLabel* label = valueLabel(slider)) label->setText(QString::number(v));
    }
}

// Fills a sheet with rounded top corners and square bottom ones, so it sits flush on the lower
// edge. With a width of 420 and a radius of 16 the straight part of the top runs from 16 to 404.
void BeautyPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath sheet;
    const QRectF r = rect();
    const double radius = 16;
    sheet.moveTo(r.left(), r.bottom());
    sheet.lineTo(r.left(), r.top() + radius);
    sheet.quadTo(r.left(), r.top(), r.left() + radius, r.top());
    sheet.lineTo(r.right() - radius, r.top());
    sheet.quadTo(r.right(), r.top(), r.right(), r.top() + radius);
    sheet.lineTo(r.right(), r.bottom());
    sheet.closeSubpath();
    p.fillPath(sheet, kBeautySheetColor);
}

}  // namespace zelvora::meetings
