/*
 * Builds a card from an UpdateInfo and runs it in a modal layer. The constructor decides once,
 * from the version, the notes and the force flag, which parts exist; nothing is rebuilt
 * afterwards. showUpdateDialog uses the same force flag to shut the layer's other ways out, so the
 * missing later button and the refused barrier and Escape belong together. showForcedUpdateDialog
 * only fills an UpdateInfo and goes the same way.
 */
#include "app/update_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "platform/external_url.h"
#include "ui/icons/icon_set.h"
#include "ui/modal_layer.h"
#include "ui/tokens.h"
#include "ui/widgets/spaced_label.h"

namespace zelvora::app {
namespace {

// The same blue as #0272FC in the update button's style sheet below; change both together.
const QColor kAccent(0x02, 0x72, 0xFC);

// The title row's update glyph.
class GlyphView : public QWidget {
public:
    GlyphView(char32_t glyph, QColor colour, int size, QWidget* parent)
        : QWidget(parent), glyph_(glyph), colour_(colour) {
        setFixedSize(size, size);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        ui::paintIcon(p, rect(), glyph_, colour_);
    }

private:
    char32_t glyph_;
    QColor colour_;
};

QLabel* textLabel(const QString& text, QFont font, const QColor& colour, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);  // server texts are shown as they are
    // Wrapping makes a label's height depend on the width it gets; the one-line title switches it
    // off again.
    l->setWordWrap(true);
    l->setFont(font);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, colour);
    l->setPalette(pal);
    return l;
}

QFont fontOf(double size, int weight) {
    TextStyle s;
    s.size = size;
    s.weight = weight;
    return s.font();
}

}  // namespace

// The parameter is moved from in the initialiser list, so the body reads only info_. Parts left
// out keep their null pointers, which the accessors then return: no version line without
// latestVersion, no warning unless forced, no later button when forced.
UpdateDialog::UpdateDialog(UpdateInfo info, QWidget* parent)
    : QWidget(parent), info_(std::move(info)) {
    setObjectName(QStringLiteral("UpdateDialog"));
    // paintEvent fills only a rounded card, so the corners outside it have to let the background
    // through.
    setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(this);
    const int pad = qRound(scaledWidth(24));
    column->setContentsMargins(pad, pad, pad, qRound(scaledWidth(16)));
    column->setSpacing(0);

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    titleRow->addWidget(new GlyphView(ui::glyph::update, kAccent, 24, this));
    auto* title =
        textLabel(QStringLiteral("发现新版本"), fontOf(18, 600), QColor(0x1F, 0x1F, 0x1F), this);
    title->setObjectName(QStringLiteral("title"));
    title->setWordWrap(false);
    titleRow->addWidget(title, 1);
    column->addLayout(titleRow);
    column->addSpacing(16);

    if (info_.latestVersion) {
        // The label is rich text, so the version is escaped. The two-argument arg fills %2 and %3
        // in one pass: a version that itself holds "%2" stays as it is, where chained calls could
        // replace it.
        QString text =
            QStringLiteral("<span style=\"font-weight:700;font-size:%1px;color:%2\">v%3</span>")
                .arg(fontOf(18, 700).pixelSize())
                .arg(kAccent.name(), info_.latestVersion->toHtmlEscaped());
        if (info_.buildNumber)
            text += QStringLiteral(
                        "<span style=\"font-size:%1px;color:#9997A5\">&nbsp;&nbsp;(%2)</span>")
                        .arg(fontOf(13, 400).pixelSize())
                        .arg(*info_.buildNumber);
        version_ = new QLabel(text, this);
        version_->setObjectName(QStringLiteral("version"));
        version_->setTextFormat(Qt::RichText);
        column->addWidget(version_);
        column->addSpacing(12);
    }

    // Notes that are present but empty count as none and give the default sentence.
    const bool hasNotes = info_.releaseNotes && !info_.releaseNotes->isEmpty();
    if (hasNotes) {
        // The notes at size 14 with a line height of 1.5, in a light grey box.
        auto* box = new QWidget(this);
        box->setObjectName(QStringLiteral("notesBox"));
        box->setAttribute(Qt::WA_StyledBackground);
        // The id selector keeps the box's background and corners off the label inside it.
        box->setStyleSheet(QStringLiteral("#notesBox{background:#F5F6F8;border-radius:8px;}"));
        auto* boxLayout = new QVBoxLayout(box);
        boxLayout->setContentsMargins(12, 12, 12, 12);
        auto* notes = new ui::SpacedLabel(*info_.releaseNotes, 1.5, box);
        notes->setFont(fontOf(14, 400));
        QPalette pal = notes->palette();
        pal.setColor(QPalette::WindowText, QColor(0x1F, 0x1F, 0x1F));
        notes->setPalette(pal);
        boxLayout->addWidget(notes);
        notes_ = notes;
        notes_->setObjectName(QStringLiteral("notes"));
    } else {
        notes_ = textLabel(QStringLiteral("新版本已发布，建议更新以获得更好的体验。"),
                           fontOf(14, 400), QColor(0x5F, 0x68, 0x6F), this);
        notes_->setObjectName(QStringLiteral("notes"));
    }
    // Real notes live inside the box, so the box goes into the column; adding the label itself
    // would take it out of its parent.
    column->addWidget(hasNotes ? notes_->parentWidget() : notes_);

    if (info_.forceUpdate) {
        column->addSpacing(12);
        forced_ = textLabel(QStringLiteral("当前版本过低，需要更新后才能继续使用。"),
                            fontOf(13, 400), AppPalette::dangerRed(), this);
        forced_->setObjectName(QStringLiteral("forced"));
        column->addWidget(forced_);
    }

    column->addSpacing(20);
    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    actions->addStretch(1);
    if (!info_.forceUpdate) {
        later_ = new QPushButton(QStringLiteral("稍后再说"), this);
        later_->setObjectName(QStringLiteral("later"));
        later_->setCursor(Qt::PointingHandCursor);
        later_->setStyleSheet(QStringLiteral(
            "QPushButton{border:none;background:transparent;color:#9997A5;padding:8px 14px;}"
            "QPushButton:hover{color:#5F686F;}"));
        later_->setFont(fontOf(15, 400));
        actions->addWidget(later_);
        // The layer is looked up at the click because it does not exist yet here: showUpdateDialog
        // makes the dialog first and wraps it afterwards.
        connect(later_, &QPushButton::clicked, this, [this] {
            if (auto* layer = ui::ModalLayer::of(this)) layer->close();
        });
    }
    update_ = new QPushButton(QStringLiteral("立即更新"), this);
    update_->setObjectName(QStringLiteral("update"));
    update_->setDefault(true);
    update_->setCursor(Qt::PointingHandCursor);
    update_->setFont(fontOf(15, 500));
    update_->setStyleSheet(
        QStringLiteral("QPushButton{border:none;border-radius:8px;background:#0272FC;color:white;"
                       "padding:8px 20px;}QPushButton:hover{background:#1A80FC;}"
                       "QPushButton:focus{outline:none;border:2px solid #58A6FF;}"));
    actions->addWidget(update_);
    column->addLayout(actions);
    connect(update_, &QPushButton::clicked, this, &UpdateDialog::openDownload);
}

QSize UpdateDialog::sizeHint() const {
    // The height follows from the width, since texts wrap: fix the width first, then ask the
    // layout how tall its rows become.
    const int w = qRound(scaledWidth(400));
    return QSize(w, layout()->heightForWidth(w));
}

void UpdateDialog::openDownload() {
    // The dialog stays open: a forced update has no other way on.
    const QString url = info_.downloadUrl.value_or(QString());
    // A missing address became an empty string above, so both cases end here.
    if (url.isEmpty()) return;
    // Only http and https: the address comes from the server.
    openExternalUrl(QUrl(url));
}

void UpdateDialog::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()), 16, 16);
    p.fillPath(card, Qt::white);
}

QCoro::Task<void> showUpdateDialog(QWidget* context, UpdateInfo info) {
    // Taken before info is moved into the dialog; the layer's two settings below need it.
    const bool forced = info.forceUpdate;
    auto* layer = new ui::ModalLayer(new UpdateDialog(std::move(info)));
    layer->setObjectName(QStringLiteral("UpdateDialogLayer"));
    layer->setBarrierDismissible(!forced);
    layer->setEscapeDismissible(!forced);
    co_await ui::showModal(context, layer);
}

// No version or build number is set, so the version line is left out. The dialog itself does not
// read hasUpdate.
QCoro::Task<void> showForcedUpdateDialog(QWidget* context, QString text, QString url) {
    UpdateInfo info;
    info.hasUpdate = true;
    info.forceUpdate = true;
    info.downloadUrl = url;
    info.releaseNotes = text;
    co_await showUpdateDialog(context, std::move(info));
}

}  // namespace zelvora::app
