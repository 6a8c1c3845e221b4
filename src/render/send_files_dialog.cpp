/*
 * Shows a card listing files to be sent and reports the list the user settles on. The file list is
 * the single source for the rows: each change to it rebuilds them all, and sizes are read in the
 * background into a map keyed by path, from which the next rebuild picks them up. Both ways out,
 * sending and cancelling, meet in finish, which lets only the first result through and closes the
 * modal layer. confirmDroppedFiles wraps this as one awaitable call and turns the layer's result
 * back into a list or nothing. Coroutines here must check that the dialog still exists after each
 * wait.
 */
#include "render/send_files_dialog.h"

#include <QApplication>
#include <QCoroFuture>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QtConcurrent>
#include <algorithm>
#include <cmath>

#include "platform/send_pickers.h"
#include "ui/icons/icon_set.h"
#include "ui/modal_layer.h"
#include "ui/tokens.h"

namespace zelvora::render {
namespace {

// Design units: they go through scaledWidth or scaledHeight before they reach a widget.
constexpr double kCardWidth = 360;
constexpr double kCardMaxHeight = 480;
// What the card leaves the rows under its title and above its buttons.
constexpr double kRowsMaxHeight = 320;

// An initializer_list only refers to its array. The table in fileIconForExtension is static, so
// the arrays behind it live as long as the table.
struct IconRule {
    FileIconKind kind;
    std::initializer_list<const char*> endings;
};

// There is no default label, so a compiler can warn when a new kind has no case here. The generic
// kind leaves the switch and gets the dots.
QString iconLabel(FileIconKind kind) {
    switch (kind) {
        case FileIconKind::pdf:
            return QStringLiteral("PDF");
        case FileIconKind::archive:
            return QStringLiteral("ZIP");
        case FileIconKind::audio:
            return QStringLiteral("♪");
        case FileIconKind::image:
            return QStringLiteral("IMG");
        case FileIconKind::video:
            return QStringLiteral("▶");
        case FileIconKind::document:
            return QStringLiteral("DOC");
        case FileIconKind::spreadsheet:
            return QStringLiteral("XLS");
        case FileIconKind::presentation:
            return QStringLiteral("PPT");
        case FileIconKind::package:
            return QStringLiteral("APP");
        case FileIconKind::generic:
            break;
    }
    return QStringLiteral("···");
}

// The 36 x 36 tile of a row: the accent at 10 % with the kind in the accent.
class FileTile : public QWidget {
public:
    FileTile(FileIconKind kind, QWidget* parent) : QWidget(parent), kind_(kind) {
        const int side = qRound(scaledWidth(36));
        setFixedSize(side, side);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = AppPalette::primaryBlue();
        fill.setAlphaF(0.10);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        const double radius = scaledRadius(8);
        p.drawRoundedRect(rect(), radius, radius);
        p.setPen(AppPalette::primaryBlue());
        QFont font = p.font();
        // The dots of the generic kind are drawn larger than the letters and symbols of the other
        // kinds.
        font.setPixelSize(qRound(scaledFont(kind_ == FileIconKind::generic ? 14 : 10)));
        font.setWeight(QFont::DemiBold);
        p.setFont(font);
        p.drawText(rect(), Qt::AlignCenter, iconLabel(kind_));
    }

private:
    FileIconKind kind_;
};

// The visible line sits inside a holder whose left margin does the indenting, so the layout can
// stretch the holder over the full width. `indent` is in final pixels: the caller scales it.
QFrame* separator(QWidget* parent, int indent = 0) {
    auto* holder = new QFrame(parent);
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(indent, 0, 0, 0);
    auto* line = new QFrame(holder);
    line->setFixedHeight(1);
    line->setStyleSheet(
        QStringLiteral("background: %1;").arg(paletteOf(parent).divider().name(QColor::HexArgb)));
    layout->addWidget(line);
    return holder;
}

}  // namespace

FileIconKind fileIconForExtension(const QString& fileName) {
    // Endings must be written in lower case, because they are compared with the lowered name. They
    // include the dot, so "a.docx" does not match ".doc" and a file called "mypdf" stays generic.
    static const IconRule rules[] = {
        {FileIconKind::pdf, {".pdf"}},
        {FileIconKind::archive, {".zip", ".rar", ".7z", ".tar", ".gz"}},
        {FileIconKind::audio, {".mp3", ".wav", ".flac", ".aac"}},
        {FileIconKind::image, {".jpg", ".jpeg", ".png", ".gif", ".webp", ".bmp", ".heic"}},
        {FileIconKind::video, {".mp4", ".mov", ".avi", ".mkv"}},
        {FileIconKind::document, {".doc", ".docx"}},
        {FileIconKind::spreadsheet, {".xls", ".xlsx", ".csv"}},
        {FileIconKind::presentation, {".ppt", ".pptx"}},
        {FileIconKind::package, {".apk", ".ipa", ".exe", ".dmg"}},
    };
    const QString lower = fileName.toLower();
    for (const IconRule& rule : rules)
        for (const char* ending : rule.endings)
            if (lower.endsWith(QLatin1String(ending))) return rule.kind;
    return FileIconKind::generic;
}

QString fixedDecimals(double value, int decimals) {
    // Halves round away from zero ("%.1f" would round 1.25 to "1.2").
    const double scale = std::pow(10.0, decimals);
    // For 1.25 with one decimal, 12.5 rounds to 13 and gives "1.3". The 'f' format then pads with
    // zeros, so 2 gives "2.0".
    return QString::number(std::round(value * scale) / scale, 'f', decimals);
}

// The unit is chosen from the byte count before rounding: 1536 gives "1.5 KB", and 1048575, one
// byte short of a megabyte, gives "1024.0 KB".
QString formatFileSize(qint64 bytes) {
    if (bytes < 1024) return QString::number(bytes) + QStringLiteral(" B");
    if (bytes < 1024 * 1024) return fixedDecimals(bytes / 1024.0, 1) + QStringLiteral(" KB");
    if (bytes < 1024LL * 1024 * 1024)
        return fixedDecimals(bytes / 1048576.0, 1) + QStringLiteral(" MB");
    return fixedDecimals(bytes / 1073741824.0, 2) + QStringLiteral(" GB");
}

QString displayFileName(const QString& path) {
    // lastIndexOf gives -1 when there is no separator, and adding 1 makes that 0, so a bare name
    // is kept whole. A path that ends in a separator gives an empty name.
    const QString afterSlash = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    return afterSlash.mid(afterSlash.lastIndexOf(QLatin1Char('\\')) + 1);
}

// Builds the parts that stay for the life of the card: header, scroll area and button bar. The
// count label, scroll area and row layout must exist before rebuildRows runs, as it uses them
// without a check.
SendFilesDialog::SendFilesDialog(const QStringList& files, QWidget* parent)
    : QWidget(parent), files_(files) {
    setObjectName(QStringLiteral("sendFilesDialog"));
    setAccessibleName(QStringLiteral("发送文件"));
    // A QWidget subclass does not paint its style sheet background without this attribute. The
    // selector by object name below keeps the card's background and radius off its children.
    setAttribute(Qt::WA_StyledBackground);
    const AppPalette palette = paletteOf(this);
    setStyleSheet(QStringLiteral("#sendFilesDialog { background: %1; border-radius: %2px; }")
                      .arg(palette.card().name(QColor::HexArgb))
                      .arg(qRound(scaledRadius(14))));
    setFixedWidth(qRound(scaledWidth(kCardWidth)));
    setMaximumHeight(qRound(scaledHeight(kCardMaxHeight)));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QWidget(this);
    auto* headerLayout = new QVBoxLayout(header);
    const int pad = qRound(AppSpacing::s16());
    headerLayout->setContentsMargins(pad, pad, pad, qRound(AppSpacing::s12()));
    auto* title = new QLabel(QStringLiteral("发送文件"), header);
    QFont titleFont = TextStyle{17, 600}.font();
    title->setFont(titleFont);
    count_ = new QLabel(header);
    count_->setFont(TextStyle{13, 400}.font());
    count_->setStyleSheet(
        QStringLiteral("color: %1;").arg(palette.textSecondary().name(QColor::HexArgb)));
    headerLayout->addWidget(title);
    headerLayout->addWidget(count_);
    layout->addWidget(header);
    layout->addWidget(separator(this));

    auto* scroll = new QScrollArea(this);
    scroll_ = scroll;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Names are elided to the card's width: nothing to scroll sideways.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    rows_ = new QWidget(scroll);
    rowsLayout_ = new QVBoxLayout(rows_);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(0);
    scroll->setWidget(rows_);
    layout->addWidget(scroll, 1);
    layout->addWidget(separator(this));

    auto* bar = new QWidget(this);
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(pad, qRound(AppSpacing::s12()), pad, qRound(AppSpacing::s12()));
    auto* add = new QPushButton(QStringLiteral("添加"), bar);
    add->setFlat(true);
    add->setStyleSheet(
        QStringLiteral("color: %1;").arg(AppPalette::primaryBlue().name(QColor::HexArgb)));
    auto* cancelButton = new QPushButton(QStringLiteral("取消"), bar);
    cancelButton->setFlat(true);
    cancelButton->setStyleSheet(
        QStringLiteral("color: %1;").arg(palette.textSecondary().name(QColor::HexArgb)));
    auto* sendButton = new QPushButton(QStringLiteral("发送"), bar);
    sendButton->setDefault(true);
    sendButton->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: white; border-radius: %2px; "
                       "padding: 6px 18px; }")
            .arg(AppPalette::primaryBlue().name(QColor::HexArgb))
            .arg(qRound(scaledRadius(8))));
    barLayout->addWidget(add);
    barLayout->addStretch(1);
    barLayout->addWidget(cancelButton);
    barLayout->addWidget(sendButton);
    layout->addWidget(bar);

    connect(add, &QPushButton::clicked, this,
            [this] { [[maybe_unused]] auto detached = addFiles(); });
    connect(cancelButton, &QPushButton::clicked, this, &SendFilesDialog::cancel);
    connect(sendButton, &QPushButton::clicked, this, &SendFilesDialog::send);

    // Rows appear first without sizes, so the card does not wait for the disk; loadSizes then
    // fills them in one at a time.
    rebuildRows();
    [[maybe_unused]] auto detached = loadSizes();
}

QSize SendFilesDialog::sizeHint() const {
    const QSize hint = QWidget::sizeHint();
    return QSize(qRound(scaledWidth(kCardWidth)),
                 std::min(hint.height(), qRound(scaledHeight(kCardMaxHeight))));
}

std::optional<qint64> SendFilesDialog::sizeOf(const QString& path) const {
    const auto it = sizes_.constFind(path);
    if (it == sizes_.constEnd()) return std::nullopt;
    return *it;
}

// Reads the missing sizes one after another. The file reads run on a pool thread, while the maps,
// flags and widgets are touched only between waits, so they need no lock.
QCoro::Task<void> SendFilesDialog::loadSizes() {
    // One walk at a time; files added meanwhile are picked up by the next.
    if (loading_) {
        // Tells the walk already running to go round once more, since it works on a copy of the
        // list taken before the new files came.
        reloadWanted_ = true;
        co_return;
    }
    loading_ = true;
    // The dialog can be deleted while a read is pending. This pointer lives in the coroutine frame
    // and can be tested even when `this` no longer points to anything.
    const QPointer<SendFilesDialog> self(this);
    do {
        reloadWanted_ = false;
        // A copy, because the user can add or remove files during a wait, which would break a loop
        // over files_ itself.
        const QStringList files = files_;
        for (const QString& listed : files) {
            // A path listed twice is read once, and a repeated walk reads only what is new. Sizes
            // of removed files stay in the map, so adding such a file again shows its size at
            // once.
            if (sizes_.contains(listed)) continue;
            // The loop reference does not survive the co_await: keep a copy.
            const QString path = listed;
            // A status read may wait on a slow disk: never on the UI thread.
            qint64 size;
            // The task holds its own copy of the path and does not touch the dialog, so it may
            // finish after the dialog is gone. QFileInfo gives 0 for a file that does not exist,
            // which shows as "0 B".
            QFuture<qint64> reading = QtConcurrent::run([path] { return QFileInfo(path).size(); });
            size = co_await reading;
            // `self` must be tested before closed_ is read. On this way out loading_ stays set, so
            // a closed dialog starts no further walk.
            if (!self || self->closed_) co_return;
            sizes_.insert(path, size);
            rebuildRows();
            Q_EMIT sizesChanged();
        }
    } while (reloadWanted_);
    loading_ = false;
}

// Replaces all rows instead of patching them, because each remove button carries the index its row
// had when it was made. Call it after any change to files_ or sizes_ that should be seen.
void SendFilesDialog::rebuildRows() {
    count_->setText(QString::number(files_.size()) + QStringLiteral(" 个文件"));
    while (QLayoutItem* item = rowsLayout_->takeAt(0)) {
        // A row may hold the button being clicked: it goes later, but out of
        // sight at once so that no row shows twice meanwhile.
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        // takeAt hands over the layout item, which must be deleted here; the widget it refers to
        // is a separate object.
        delete item;
    }
    const AppPalette palette = paletteOf(this);
    const int pad = qRound(AppSpacing::s16());
    for (int i = 0; i < files_.size(); ++i) {
        const QString path = files_.at(i);
        // Separators go between rows only: three files give two of them.
        if (i > 0) rowsLayout_->addWidget(separator(rows_, qRound(scaledWidth(56))));
        auto* row = new QWidget(rows_);
        row->setObjectName(QStringLiteral("sendFileRow"));
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(pad, qRound(AppSpacing::s10()), pad,
                                      qRound(AppSpacing::s10()));
        rowLayout->setSpacing(qRound(AppSpacing::s12()));
        const QString name = displayFileName(path);
        rowLayout->addWidget(new FileTile(fileIconForExtension(name), row));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* nameLabel = new QLabel(row);
        nameLabel->setObjectName(QStringLiteral("fileName"));
        nameLabel->setFont(TextStyle{14, 500}.font());
        // Cut to a fixed share of the card's width, which leaves room for the tile, the paddings
        // and the remove button. The tooltip keeps the full name.
        nameLabel->setText(nameLabel->fontMetrics().elidedText(
            name, Qt::ElideRight, qRound(scaledWidth(kCardWidth - 130))));
        nameLabel->setToolTip(name);
        texts->addWidget(nameLabel);
        // A size not read yet leaves the label out, while a size of 0 is a value and is shown.
        if (const std::optional<qint64> size = sizeOf(path)) {
            auto* sizeLabel = new QLabel(formatFileSize(*size), row);
            sizeLabel->setObjectName(QStringLiteral("fileSize"));
            sizeLabel->setFont(TextStyle{12, 400}.font());
            sizeLabel->setStyleSheet(
                QStringLiteral("color: %1;").arg(palette.textSecondary().name(QColor::HexArgb)));
            texts->addWidget(sizeLabel);
        }
        rowLayout->addLayout(texts, 1);
        auto* remove = new QPushButton(row);
        remove->setObjectName(QStringLiteral("removeFile"));
        remove->setAccessibleName(QStringLiteral("移除 ") + name);
        remove->setFlat(true);
        const int icon = qRound(scaledWidth(18));
        remove->setIcon(QIcon(
            ui::iconPixmap(ui::glyph::xmark, icon, AppPalette::dangerRed(), devicePixelRatioF())));
        remove->setIconSize(QSize(icon, icon));
        // The index is captured by value and stays right only because removeAt and addFiles
        // rebuild the rows after changing the list.
        connect(remove, &QPushButton::clicked, this, [this, i] { removeAt(i); });
        rowLayout->addWidget(remove);
        rowsLayout_->addWidget(row);
    }
    // Takes up the spare height, so that a few rows stay at the top instead of spreading out.
    rowsLayout_->addStretch(1);
    // The card grows with its rows (they grow when their sizes arrive) up to
    // its limit. A scroll area keeps the size hint of its first content, and
    // rows made while the card is shown count for nothing until shown: their
    // own hints give the height.
    int rowsHeight = 0;
    // The stretch at the end has no widget and adds nothing. The old rows have already left the
    // layout, so they are not counted although they are not deleted yet.
    for (int i = 0; i < rowsLayout_->count(); ++i)
        if (QWidget* w = rowsLayout_->itemAt(i)->widget()) rowsHeight += w->sizeHint().height();
    // At a scale of 1, rows adding up to 150 ask for 150, and rows adding up to 500 ask for 320
    // and scroll.
    scroll_->setMinimumHeight(std::min(rowsHeight, qRound(scaledHeight(kRowsMaxHeight))));
    updateGeometry();
    if (ui::ModalLayer* layer = ui::ModalLayer::of(this)) layer->layoutContent();
}

void SendFilesDialog::removeAt(int row) {
    // Guards callers other than the buttons as well: an index out of range or a card already
    // closed changes nothing.
    if (closed_ || row < 0 || row >= files_.size()) return;
    files_.removeAt(row);
    // Taking out the last file counts as cancelling, so the card does not stay open with nothing
    // to send.
    if (files_.isEmpty()) {
        finish(std::nullopt);
        return;
    }
    rebuildRows();
}

QCoro::Task<void> SendFilesDialog::addFiles() {
    const QPointer<SendFilesDialog> self(this);
    QStringList picked;
    picked = co_await SendPickers::current().pickFiles(this);
    // The card may have been deleted or closed while the picker was open. An empty pick, such as a
    // cancelled picker, leaves the list as it was.
    if (!self || closed_ || picked.isEmpty()) co_return;
    // Paths are not compared with those already listed: a file picked twice gets two rows, which
    // share one entry in sizes_.
    files_.append(picked);
    rebuildRows();
    // When a walk is already running this returns at once and leaves the new files to that walk.
    co_await loadSizes();
}

void SendFilesDialog::cancel() {
    finish(std::nullopt);
}

void SendFilesDialog::send() {
    finish(QStringList(files_));
}

// `files` is the list to send, or nullopt when the card was cancelled or emptied.
void SendFilesDialog::finish(std::optional<QStringList> files) {
    if (closed_) return;
    // Set before the signal, so that a slot calling cancel or send again finds the card closed and
    // no second result goes out.
    closed_ = true;
    Q_EMIT finished(files);
    if (ui::ModalLayer* layer = ui::ModalLayer::of(this))
        layer->close(files ? QVariant(*files) : QVariant());
}

// The list is taken by value because a coroutine outlives the caller's expression: a reference
// could dangle after the first wait.
QCoro::Task<std::optional<QStringList>> confirmDroppedFiles(QWidget* context, QStringList files) {
    if (files.isEmpty()) co_return std::nullopt;
    auto* dialog = new SendFilesDialog(files);
    // The keyboard goes back where it was (the composer) once the card closes.
    const QPointer<QWidget> focused = QApplication::focusWidget();
    QVariant result;
    result = co_await ui::showModalDialog(context, dialog, true);
    if (focused && focused->isVisible()) focused->setFocus(Qt::PopupFocusReason);
    if (!result.isValid()) co_return std::nullopt;
    const QStringList chosen = result.toStringList();
    if (chosen.isEmpty()) co_return std::nullopt;
    co_return chosen;
}

}  // namespace zelvora::render
