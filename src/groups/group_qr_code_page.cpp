#include "groups/group_qr_code_page.h"

#include <qcorofuture.h>
#include <qrencode.h>

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSaveFile>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <QtConcurrent>

#include "groups/group_page_bar.h"
#include "groups/invite_api.h"
#include "net/net_settings.h"
#include "sync/sync_service.h"
#include "ui/presentation.h"
#include "ui/toast.h"
#include "ui/tokens.h"
#include "ui/widgets/avatar_view.h"

namespace zelvora::groups {
namespace {

constexpr int kQrMarginModules = 4;
constexpr int kQrSide = 220;

GroupQrCodePage::FolderSource& groupQrFolders() {
    static GroupQrCodePage::FolderSource source;
    return source;
}

std::pair<QString, QString> platformQrFolders() {
    if (groupQrFolders()) return groupQrFolders()();
    return {QStandardPaths::writableLocation(QStandardPaths::DownloadLocation),
            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)};
}

// Writes the PNG through a temporary file renamed on success; the path, or
// empty on failure.
QString writeGroupQrPng(const QString& folder, const QByteArray& png, qint64 nowMs) {
    if (folder.isEmpty() || png.isEmpty()) return {};
    if (!QDir().mkpath(folder)) return {};
    const QString path =
        QDir(folder).filePath(QStringLiteral("zelvora_group_qr_%1.png").arg(nowMs));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return {};
    if (file.write(png) != png.size()) {
        file.cancelWriting();
        return {};
    }
    return file.commit() ? path : QString();
}

}  // namespace

QString inviteLinkOrigin() {
    return QStringLiteral("https://") + NetSettings::defaultAppHost();
}

QString groupInviteLink(const QString& code) {
    return inviteLinkOrigin() + QStringLiteral("/invitegroup?=") + code;
}

QString groupQrSaveFolder(const QString& downloads, const QString& documents) {
    return downloads.isEmpty() ? documents : downloads;
}

GroupQrView::GroupQrView(const QString& text, int size, QWidget* parent)
    : QWidget(parent), text_(text) {
    setFixedSize(size, size);
    setAccessibleName(QStringLiteral("群聊二维码"));
    const QByteArray utf8 = text.toUtf8();
    if (QRcode* code = QRcode_encodeString(utf8.constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1)) {
        width_ = code->width;
        modules_.resize(qsizetype(width_) * width_);
        for (int i = 0; i < width_ * width_; ++i) modules_[i] = char(code->data[i] & 1);
        QRcode_free(code);
    }
}

void GroupQrView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The code's square stays white in either theme.
    p.fillRect(rect(), Qt::white);
    if (width_ <= 0) return;
    const double cell = double(std::min(width(), height())) / (width_ + 2 * kQrMarginModules);
    const QColor ink(0, 0, 0, 221);
    for (int y = 0; y < width_; ++y)
        for (int x = 0; x < width_; ++x)
            if (modules_[qsizetype(y) * width_ + x])
                p.fillRect(QRectF((x + kQrMarginModules) * cell, (y + kQrMarginModules) * cell,
                                  cell, cell),
                           ink);
}

void GroupQrCodePage::setSaveFolderSource(FolderSource source) {
    groupQrFolders() = std::move(source);
}

GroupQrCodePage::GroupQrCodePage(sync::SyncService& sync, const QString& conversationId,
                                 const QString& groupName, const QString& avatarUrl,
                                 QWidget* parent)
    : QWidget(parent),
      sync_(&sync),
      conversationId_(conversationId),
      groupName_(groupName),
      avatarUrl_(avatarUrl) {
    setObjectName(QStringLiteral("GroupQrCodePage"));
    setAccessibleName(QStringLiteral("群聊二维码"));
    fillGroupPageBackground(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new GroupPageBar(QStringLiteral("群聊二维码"), this);
    connect(bar, &GroupPageBar::backRequested, this, [this] { closePage(this); });
    column->addWidget(bar);
    states_ = new QStackedWidget(this);
    column->addWidget(states_, 1);
    auto* spinner = new QLabel(QStringLiteral("加载中…"), states_);
    spinner->setAlignment(Qt::AlignCenter);
    states_->addWidget(spinner);
    errorLabel_ = new QLabel(states_);
    errorLabel_->setObjectName(QStringLiteral("errorText"));
    errorLabel_->setTextFormat(Qt::PlainText);
    errorLabel_->setAlignment(Qt::AlignCenter);
    QPalette red = errorLabel_->palette();
    red.setColor(QPalette::WindowText, AppPalette::dangerRed());
    errorLabel_->setPalette(red);
    states_->addWidget(errorLabel_);
    cardHolder_ = new QWidget(states_);
    auto* holder = new QVBoxLayout(cardHolder_);
    holder->addStretch(1);
    states_->addWidget(cardHolder_);
    [[maybe_unused]] auto load = loadGroupQr();
}

QCoro::Task<void> GroupQrCodePage::loadGroupQr() {
    QPointer<GroupQrCodePage> self(this);
    QPointer<sync::SyncService> sync = sync_;
    if (!sync) co_return;
    const ApiResult result = co_await InviteApi(sync->api()).generateGroupQr(conversationId_);
    if (!self) co_return;
    loading_ = false;
    const QJsonValue code = result.data.isObject()
                                ? result.data.toObject().value(QStringLiteral("encryptedGroupId"))
                                : QJsonValue();
    // A success without a code is no code: never a QR of the bare link.
    if (!result.success || !code.isString() || code.toString().isEmpty()) {
        error_ = result.success || result.message.isEmpty() ? QStringLiteral("生成失败")
                                                            : result.message;
        errorLabel_->setText(error_);
        states_->setCurrentIndex(1);
        Q_EMIT loaded();
        co_return;
    }
    code_ = code.toString();

    const AppPalette pal = paletteOf(this);
    card_ = new QWidget(cardHolder_);
    card_->setObjectName(QStringLiteral("qrCard"));
    card_->setAutoFillBackground(true);
    QPalette cardPal = card_->palette();
    cardPal.setColor(QPalette::Window, pal.card());
    card_->setPalette(cardPal);
    auto* cardColumn = new QVBoxLayout(card_);
    cardColumn->setContentsMargins(20, 20, 20, 20);
    cardColumn->setSpacing(12);
    auto* header = new QHBoxLayout;
    header->addWidget(new ui::AvatarView(groupName_, avatarUrl_, 48, 8, card_));
    auto* name = new QLabel(groupName_, card_);
    name->setObjectName(QStringLiteral("groupName"));
    name->setTextFormat(Qt::PlainText);
    name->setWordWrap(true);
    name->setMaximumHeight(name->fontMetrics().lineSpacing() * 2);
    header->addWidget(name, 1);
    cardColumn->addLayout(header);
    qr_ = new GroupQrView(groupInviteLink(code_), kQrSide, card_);
    cardColumn->addWidget(qr_, 0, Qt::AlignCenter);
    for (const QString& text :
         {QStringLiteral("扫一扫上面的二维码，加入群聊"), QStringLiteral("该二维码7天内有效")}) {
        auto* line = new QLabel(text, card_);
        line->setAlignment(Qt::AlignCenter);
        cardColumn->addWidget(line);
    }
    auto* holder = static_cast<QVBoxLayout*>(cardHolder_->layout());
    holder->insertWidget(0, card_, 0, Qt::AlignHCenter);
    save_ = new QPushButton(QStringLiteral("保存到相册"), cardHolder_);
    save_->setObjectName(QStringLiteral("saveButton"));
    save_->setMinimumHeight(44);
    connect(save_, &QPushButton::clicked, this, [this] {
        if (sync_) sync_->fireAndForget(saveGroupQrImage());
    });
    holder->insertWidget(1, save_, 0, Qt::AlignHCenter);
    setSaving(false);
    states_->setCurrentIndex(2);
    Q_EMIT loaded();
}

void GroupQrCodePage::setSaving(bool saving) {
    saving_ = saving;
    if (!save_) return;
    save_->setEnabled(!saving);
    save_->setText(saving ? QStringLiteral("保存中…") : QStringLiteral("保存到相册"));
    save_->setAccessibleName(saving ? QStringLiteral("保存到相册，正在保存")
                                    : QStringLiteral("保存到相册"));
}

QCoro::Task<void> GroupQrCodePage::saveGroupQrImage() {
    if (saving_) co_return;
    QPointer<GroupQrCodePage> self(this);
    setSaving(true);
    if (!card_ || !card_->isVisible()) {
        setSaving(false);
        Q_EMIT saveFinished();
        co_return;
    }
    QImage image(card_->size(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(1);
    image.fill(Qt::transparent);
    card_->render(&image);
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
    }
    if (png.isEmpty()) {
        setSaving(false);
        Q_EMIT saveFinished();
        co_return;
    }
    const auto [downloads, documents] = platformQrFolders();
    const QString folder = groupQrSaveFolder(downloads, documents);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const QString path = co_await QtConcurrent::run(writeGroupQrPng, folder, png, now);
    if (!self) co_return;
    if (path.isEmpty()) {
        showToast(this, QStringLiteral("保存失败"), ui::AppToastType::info);
    } else {
        lastPath_ = path;
        showToast(this, QStringLiteral("已保存到 ") + path, ui::AppToastType::info);
    }
    setSaving(false);
    Q_EMIT saveFinished();
}

}  // namespace zelvora::groups
