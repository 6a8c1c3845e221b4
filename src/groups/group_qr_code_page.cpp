/*
 * Fetches a group's invitation code and shows it as a QR card that can be saved as an image. The
 * constructor lays out a stack of three states, loading, error and card, and starts loadGroupQr(),
 * which switches to one of the last two when the answer is in and emits loaded(). Card, QR view
 * and saver are created only once a code has arrived; until then their getters return null, false
 * or empty values and saving does nothing.
 */
#include "groups/group_qr_code_page.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "groups/group_page_bar.h"
#include "groups/invite_api.h"
#include "net/net_settings.h"
#include "settings/card_image_saver.h"
#include "settings/qr_code_view.h"
#include "sync/sync_service.h"
#include "ui/font_scale_settings.h"
#include "ui/presentation.h"
#include "ui/tokens.h"
#include "ui/widgets/avatar_view.h"

namespace zelvora::groups {
namespace {

constexpr int kQrSide = 220;

double textScale() {
    return FontScaleSettings::instance().value();
}

// The saved card: a rounded card in the palette's card colour.
class GroupQrCard : public QWidget {
public:
    explicit GroupQrCard(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("qrCard"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const AppPalette pal = paletteOf(this);
        p.setPen(QColor(0, 0, 0, 14));
        p.setBrush(pal.card());
        const double r = groupQrCardRadius();
        // The outline is one pixel wide and centred on its path; moving the path in by 0.5 keeps
        // the whole stroke inside the widget.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), r, r);
    }
};

// The save button's text and size follow the app's text scale; `base` is its
// pixel size and size at scale 1.
void fitSaveButton(QAbstractButton* button, int basePixelSize, QSize baseSize) {
    // Works from the size at scale 1, never from the current one, so changes don't pile up: 1.2
    // followed by 1.5 ends at 1.5 times the base, not 1.8.
    const double scale = textScale();
    QFont f = button->font();
    f.setPixelSize(std::max(1, qRound(basePixelSize * scale)));
    button->setFont(f);
    const QFontMetrics fm(f);
    // The text may need more room than the scaled size: a base width of 160 at scale 1.5 gives
    // 240, but text 220 wide needs 220 + 32 = 252, and the larger wins.
    button->setFixedSize(
        std::max(qRound(baseSize.width() * scale), fm.horizontalAdvance(button->text()) + 32),
        std::max(qRound(baseSize.height() * scale), fm.height() + 8));
}

}  // namespace

double groupQrCardRadius() {
    return AppRadius::r16() / 2 + 2;
}

QString inviteLinkOrigin() {
    return QStringLiteral("https://") + NetSettings::defaultAppHost();
}

QString groupInviteLink(const QString& code) {
    return inviteLinkOrigin() + QStringLiteral("/invitegroup?=") + code;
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
    connect(bar, &GroupPageBar::backRequested, this, [this] { closeOwnPage(this); });
    column->addWidget(bar);
    // The order of addWidget() sets the indexes loadGroupQr() switches to: 0 loading, 1 error, 2
    // card.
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
    // The stretch is in place first; card, gap and button are later inserted before it at 0, 1 and
    // 2, which keeps them at the top.
    holder->addStretch(1);
    states_->addWidget(cardHolder_);
    // Last, as the coroutine runs at once up to its first wait and later fills the widgets built
    // above. Dropping the task object doesn't cancel it.
    [[maybe_unused]] auto load = loadGroupQr();
}

QCoro::Task<void> GroupQrCodePage::loadGroupQr() {
    // The page may be closed while the request is out; after the wait self is tested before any
    // member is touched.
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
        // The server's message is shown only for a failed call that has one. A success without a
        // code, like a failure without a message, falls back to the fixed text.
        error_ = result.success || result.message.isEmpty() ? QStringLiteral("生成失败")
                                                            : result.message;
        errorLabel_->setText(error_);
        states_->setCurrentIndex(1);
        Q_EMIT loaded();
        co_return;
    }
    code_ = code.toString();

    card_ = new GroupQrCard(cardHolder_);
    auto* cardColumn = new QVBoxLayout(card_);
    cardColumn->setContentsMargins(20, 20, 20, 20);
    cardColumn->setSpacing(12);
    auto* header = new QHBoxLayout;
    auto* avatar = new ui::AvatarView(groupName_, avatarUrl_, qRound(48 * textScale()), -1, card_);
    avatar->setObjectName(QStringLiteral("groupAvatar"));
    header->addWidget(avatar);
    auto* name = new QLabel(groupName_, card_);
    name->setObjectName(QStringLiteral("groupName"));
    name->setTextFormat(Qt::PlainText);
    name->setWordWrap(true);
    name->setMaximumHeight(name->fontMetrics().lineSpacing() * 2);
    header->addWidget(name, 1);
    cardColumn->addLayout(header);
    qr_ = new settings::QrCodeView(groupInviteLink(code_), kQrSide, card_,
                                   settings::QrStyle::inkOnWhite());
    qr_->setAccessibleName(QStringLiteral("群聊二维码"));
    cardColumn->addWidget(qr_, 0, Qt::AlignCenter);
    for (const QString& text :
         {QStringLiteral("扫一扫上面的二维码，加入群聊"), QStringLiteral("该二维码7天内有效")}) {
        auto* line = new QLabel(text, card_);
        line->setAlignment(Qt::AlignCenter);
        cardColumn->addWidget(line);
    }
    // The cast holds because the constructor gave cardHolder_ a QVBoxLayout.
    auto* holder = static_cast<QVBoxLayout*>(cardHolder_->layout());
    holder->insertWidget(0, card_, 0, Qt::AlignHCenter);
    // The callback holds the guarded pointer instead of this, so a save that ends after the page
    // is gone emits nothing.
    saver_ = std::make_unique<settings::CardSaver>(
        cardHolder_, card_,
        settings::CardSaveOptions{QStringLiteral("zelvora_group_qr_"), ui::AppToastType::info,
                                  [self] {
                                      if (self) Q_EMIT self->saveFinished();
                                  }});
    QAbstractButton* save = saver_->button();
    // Read before the first fit changes them, as later fits start from these values again. The
    // button is the connection's context, which ends it when the button is destroyed.
    const int basePixelSize = save->font().pixelSize();
    const QSize baseSize = save->size();
    fitSaveButton(save, basePixelSize, baseSize);
    connect(&FontScaleSettings::instance(), &FontScaleSettings::valueChanged, save,
            [save, basePixelSize, baseSize] { fitSaveButton(save, basePixelSize, baseSize); });
    holder->insertSpacing(1, 24);
    holder->insertWidget(2, save, 0, Qt::AlignHCenter);
    states_->setCurrentIndex(2);
    Q_EMIT loaded();
}

// Defined here, where CardSaver is a complete type; the header only declares it, and unique_ptr
// needs the full type to delete it.
GroupQrCodePage::~GroupQrCodePage() = default;

bool GroupQrCodePage::isSaving() const {
    return saver_ && saver_->isSaving();
}

QAbstractButton* GroupQrCodePage::saveButton() const {
    return saver_ ? saver_->button() : nullptr;
}

QString GroupQrCodePage::lastSavedPath() const {
    return saver_ ? saver_->lastPath() : QString();
}

void GroupQrCodePage::saveGroupQrImage() {
    if (saver_) saver_->save();
}

}  // namespace zelvora::groups
