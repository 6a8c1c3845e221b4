/*
 * Shows a floating panel above the widget that opened it, where the user picks a microphone, a
 * speaker and a camera. showDevicePicker() places a transparent layer over the whole overlay host
 * and the panel inside it, so a press beside the panel lands on the layer and closes it. The
 * sections share one DeviceSelection: a clicked row only calls select(), and the tick moves when
 * currentIdChanged comes back. The layer also closes once the call is neither connecting nor
 * active.
 */
#include "calls/device_picker.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "calls/call_service.h"
#include "calls/device_selection.h"
#include "ui/overlay_host.h"
#include "ui/tokens.h"
#include "ui/widgets/device_row.h"

namespace zelvora::calls {

// Centres the panel on the anchor but keeps 12 from the overlay's edges. With a panel 300 wide, an
// overlay of 1000 and an anchor centre of 950, the wanted 800 is held to 688. If the overlay is
// too narrow for both margins, the left one wins and the result is 12.
int devicePickerLeft(double anchorCentreX, int overlayWidth) {
    const int left = qRound(anchorCentreX - DevicePickerPanel::kWidth / 2.0);
    const int high = overlayWidth - DevicePickerPanel::kWidth - 12;
    return qMax(12, qMin(left, qMax(12, high)));
}

QWidget* showDevicePicker(QWidget* anchor, DeviceSelection& selection, CallService* calls) {
    if (!anchor) return nullptr;
    OverlayHost* host = OverlayHost::of(anchor);
    if (!host) return nullptr;
    // Anchor and host need not contain one another, so both are mapped to the window they share
    // and subtracted, which gives the anchor's corner in host coordinates.
    const QPoint p =
        anchor->mapTo(host->window(), QPoint(0, 0)) - host->mapTo(host->window(), QPoint(0, 0));
    const QSize s = anchor->size();
    auto* panel = new DevicePickerPanel(selection);
    auto* layer = new CallOverlayLayer(panel, calls ? *calls : CallService::instance());
    host->insert(layer, true);
    layer->setGeometry(host->rect());
    const QSize ps = panel->sizeHint();
    const int x = devicePickerLeft(p.x() + s.width() / 2.0, host->width());
    const int bottom = p.y() - 12;
    // The panel ends 12 above the anchor and gives up height when room is short. With the anchor
    // at 300 and a hint of 400, it gets y = 0 and a height of 288, and its content scrolls.
    panel->setGeometry(x, qMax(0, bottom - ps.height()), ps.width(), qMin(ps.height(), bottom));
    layer->show();
    layer->raise();
    // With focus on the panel, an Escape it does not handle travels up to the layer, which closes.
    panel->setFocus();
    return layer;
}

// --- section ------------------------------------------------------------------------------

DeviceSection::DeviceSection(rtc::RtcDeviceType kind, const QString& label,
                             DeviceSelection& selection, QWidget* parent)
    : QWidget(parent), kind_(kind), selection_(&selection) {
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 8, 0, 8);
    v->setSpacing(4);
    auto* title = new QLabel(label);
    QFont f = title->font();
    f.setPixelSize(13);
    f.setWeight(QFont::DemiBold);
    title->setFont(f);
    title->setContentsMargins(20, 0, 20, 0);
    QPalette pal = title->palette();
    pal.setColor(QPalette::WindowText, paletteOf(this).textSecondary());
    title->setPalette(pal);
    v->addWidget(title);
    // Rows live in their own widget so that reload() can empty it without touching the title.
    body_ = new QWidget;
    new QVBoxLayout(body_);
    body_->layout()->setContentsMargins(0, 0, 0, 0);
    body_->layout()->setSpacing(0);
    v->addWidget(body_);
    // The signals carry the device type they concern, and each section answers only to its own.
    connect(&selection, &DeviceSelection::devicesChanged, this, [this](rtc::RtcDeviceType k) {
        if (k == kind_) reload();
    });
    connect(&selection, &DeviceSelection::currentIdChanged, this, [this](rtc::RtcDeviceType k) {
        if (k == kind_) retick();
    });
    reload();
}

// Rows come back in the order they were added, which is what lets retick() pair them with ids_ by
// index.
QList<ui::DeviceRow*> DeviceSection::rows() const {
    return body_->findChildren<ui::DeviceRow*>();
}

bool DeviceSection::showsEmptyText() const {
    // Recognises the label by its text, so this string must stay the same as the one in reload().
    for (QLabel* l : body_->findChildren<QLabel*>())
        if (l->text() == QStringLiteral("未检测到设备")) return true;
    return false;
}

void DeviceSection::reload() {
    // Only direct children are deleted: a nested one goes with its parent, and listing it too
    // would delete it twice. Deleting at once, not later, keeps old rows out of the next rows()
    // call.
    for (QWidget* w : body_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) delete w;
    ids_.clear();
    // Without a selection the section stays blank, without even the empty text.
    if (!selection_) return;
    const QList<CallDevice> list = selection_->devices(kind_);
    const QString current = selection_->currentId(kind_);
    if (list.isEmpty()) {
        auto* empty = new QLabel(QStringLiteral("未检测到设备"));
        empty->setContentsMargins(20, 6, 20, 6);
        QPalette pal = empty->palette();
        pal.setColor(QPalette::WindowText, paletteOf(this).textHint());
        empty->setPalette(pal);
        body_->layout()->addWidget(empty);
        return;
    }
    for (const CallDevice& d : list) {
        // An empty current id means no choice is known, so no row is ticked, not even a device
        // whose own id is empty.
        auto* row = new ui::DeviceRow(d.name, !current.isEmpty() && d.id == current, nullptr, 36);
        row->setCursor(Qt::PointingHandCursor);
        // The click handler outlives this loop and its list, so it keeps its own copy of the id.
        const QString id = d.id;
        connect(row, &QAbstractButton::clicked, this, [this, id] {
            if (selection_) selection_->select(kind_, id);
        });
        ids_.append(id);
        body_->layout()->addWidget(row);
    }
}

// Moves the tick on the existing rows instead of rebuilding them, so a row whose own click led to
// the change is not deleted under it.
void DeviceSection::retick() {
    if (!selection_) return;
    const QString current = selection_->currentId(kind_);
    const QList<ui::DeviceRow*> list = rows();
    for (int i = 0; i < list.size() && i < ids_.size(); ++i)
        list[i]->setSelected(!current.isEmpty() && ids_[i] == current);
}

// --- panel -----------------------------------------------------------------------------------

DevicePickerPanel::DevicePickerPanel(DeviceSelection& selection, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("DevicePickerPanel"));
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::StrongFocus);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(1, 1, 1, 1);
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget;
    auto* v = new QVBoxLayout(content);
    v->setContentsMargins(0, 6, 0, 6);
    v->setSpacing(0);
    v->addWidget(
        new DeviceSection(rtc::RtcDeviceType::microphone, QStringLiteral("麦克风"), selection));
    v->addWidget(new ui::DeviceSectionDivider);
    v->addWidget(
        new DeviceSection(rtc::RtcDeviceType::speaker, QStringLiteral("扬声器"), selection));
    v->addWidget(new ui::DeviceSectionDivider);
    v->addWidget(
        new DeviceSection(rtc::RtcDeviceType::camera, QStringLiteral("摄像头"), selection));
    scroll->setWidget(content);
    // Taking the widget turns its background on; the panel paints its own,
    // rounded, and the content must not cover its corners.
    content->setAutoFillBackground(false);
    outer->addWidget(scroll);
}

QList<DeviceSection*> DevicePickerPanel::sections() const {
    return findChildren<DeviceSection*>();
}

QSize DevicePickerPanel::sizeHint() const {
    // 14 is the content's margins of 6 + 6 and the outer ones of 1 + 1; 2 * 17 allows for the two
    // dividers. Three sections of 100 make 14 + 300 + 34 = 348, capped at kMaxHeight, beyond which
    // the panel scrolls.
    int contentHeight = 14;
    for (DeviceSection* s : sections()) contentHeight += s->sizeHint().height();
    contentHeight += 2 * 17;
    return QSize(kWidth, qMin(kMaxHeight, contentHeight));
}

void DevicePickerPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = paletteOf(this).isDark();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 15));
    p.drawRoundedRect(QRectF(rect()).adjusted(0, 2, 0, 0), 14, 14);
    p.setPen(QPen(dark ? QColor(0x30, 0x36, 0x3D) : QColor(0xED, 0xED, 0xED), 0.5));
    p.setBrush(dark ? QColor(0x1C, 0x21, 0x28) : QColor(Qt::white));
    // Drawn over the faint shadow; the half-pixel inset keeps the thin border inside the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
}

// --- layer ---------------------------------------------------------------------------------------

CallOverlayLayer::CallOverlayLayer(QWidget* panel, CallService& calls, QWidget* parent)
    : QWidget(parent), panel_(panel) {
    setObjectName(QStringLiteral("CallOverlayLayer"));
    setAttribute(Qt::WA_TranslucentBackground);
    panel_->setParent(this);
    connect(&calls, &CallService::stateChanged, this, [this](CallState s) {
        if (s != CallState::active && s != CallState::connecting) close();
    });
}

// Outside an OverlayHost the deletion is deferred, so the event handler that called this can still
// return through a live object.
void CallOverlayLayer::close() {
    if (auto* host = qobject_cast<OverlayHost*>(parentWidget()))
        host->remove(this);
    else
        deleteLater();
}

void CallOverlayLayer::mousePressEvent(QMouseEvent* e) {
    // A press the panel ignores is passed up to this layer, so its position must be checked before
    // closing.
    if (!panel_->geometry().contains(e->position().toPoint())) close();
}

void CallOverlayLayer::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(e);
}

}  // namespace zelvora::calls
