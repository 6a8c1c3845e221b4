/*
 * Builds the profile editing page and keeps it in step with the server. The fields open from the
 * map passed in; then a getUserInfo frame goes out over the socket and onUserInfo merges what
 * comes back. user_ stays the map the page opened with and serves to tell untouched fields from
 * edited ones, while shown_ follows the latest data. Avatar upload and save are separate
 * coroutines that show progress through setBusy and hold the page by a QPointer, since it may be
 * destroyed while they wait. A successful save leaves the page; a failed one stays on it with a
 * toast.
 */
#include "settings/edit_profile_page.h"

#include <QCoroTimer>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTextCursor>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <chrono>

#include "account/account_api.h"
#include "net/api_client.h"
#include "net/upload_api.h"
#include "net/upload_service.h"
#include "net/websocket_service.h"
#include "platform/clock.h"
#include "platform/html_tags.h"
#include "platform/preferences.h"
#include "platform/send_temp_files.h"
#include "settings/busy_spinner.h"
#include "settings/round_avatar.h"
#include "settings/settings_card.h"
#include "settings/settings_rows.h"
#include "sync/sync_service.h"
#include "ui/accessibility.h"
#include "ui/helpers.h"
#include "ui/icons/icon_set.h"
#include "ui/navigator.h"
#include "ui/presentation.h"
#include "ui/toast.h"
#include "ui/tokens.h"
#include "ui/widgets/focus_ring.h"
#include "ui/widgets/icon_button.h"

namespace zelvora::settings {
namespace {

constexpr int kProfileFormMaxWidth = 500;
constexpr int kUploadAttempts = 3;
constexpr int kGenderAnimationMs = 200;
// Halved where it is used: 152 / 2 = 76, which equals a row's left margin of 16 plus the label's
// least width of 60.
constexpr double kProfileHairlineIndent = 152;

// A missing key, a null and a value of another type all give "", so onUserInfo can compare a field
// with the map without treating these cases apart.
QString profileText(const QJsonObject& map, const char* key) {
    const QJsonValue v = map.value(QLatin1String(key));
    return v.isString() ? v.toString() : QString();
}

// Anything but a JSON number counts as 0: a missing key gives 0, and so does the string "1".
int profileGender(const QJsonObject& map) {
    const QJsonValue v = map.value(QStringLiteral("gender"));
    return v.isDouble() ? v.toInt() : 0;
}

// Replaces the whole text; the cursor ends after it, nothing selected.
void setFieldText(QLineEdit* field, const QString& text) {
    field->setText(text);
    field->setCursorPosition(int(text.size()));
}
void setFieldText(QPlainTextEdit* field, const QString& text) {
    field->setPlainText(text);
    field->moveCursor(QTextCursor::End);
}

// One option of the gender switch: text only, the switch paints the pill.
class GenderOption : public QAbstractButton {
public:
    GenderOption(const QString& text, QWidget* parent) : QAbstractButton(parent) {
        setText(text);
        setAccessibleName(text);
        setCheckable(true);
        // Auto-exclusive siblings under one parent uncheck each other, so setValue only has to
        // check the chosen option.
        setAutoExclusive(true);
        // The switch takes the keyboard (Left and Right) and the taps for
        // both options; these say which one is chosen.
        setFocusPolicy(Qt::NoFocus);
        setFocusProxy(parent);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setMinimumSize(52, 28);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QFont f = font();
        f.setWeight(isChecked() ? QFont::Medium : QFont::Normal);
        p.setFont(f);
        p.setPen(isChecked() ? QColor(Qt::white) : QColor(0x9C, 0xA3, 0xAF));
        p.drawText(rect(), Qt::AlignCenter, text());
    }
};

// A tappable row label pair for the card: label column, then `trailing`.
QWidget* profileRow(const QString& label, QWidget* trailing, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* box = new QHBoxLayout(row);
    box->setContentsMargins(16, 10, 16, 10);
    auto* name = new QLabel(label, row);
    name->setObjectName(QStringLiteral("label"));
    // The same width in each row makes the values start at the same x, whatever the label's
    // length.
    name->setFixedWidth(std::max(60, scaledWidthPx(120) / 2));
    box->addWidget(name);
    box->addWidget(trailing, 1);
    // Only a bare line edit becomes the label's buddy; for the gender holder and the region label
    // the cast gives null and no buddy is set.
    if (auto* field = qobject_cast<QLineEdit*>(trailing)) name->setBuddy(field);
    return row;
}

}  // namespace

// The switch itself takes focus, keys and clicks. Its two options hold the checked state and draw
// their text over the knob, which the switch paints beneath them.
GenderSwitch::GenderSwitch(QWidget* parent) : QWidget(parent) {
    ui::installAccessibleControls();
    setObjectName(QStringLiteral("GenderSwitch"));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(QStringLiteral("性别"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(0);
    const QString names[2] = {QStringLiteral("男"), QStringLiteral("女")};
    for (int i = 0; i < 2; ++i) {
        options_[i] = new GenderOption(names[i], this);
        options_[i]->setObjectName(i == 0 ? QStringLiteral("male") : QStringLiteral("female"));
        row->addWidget(options_[i]);
    }
    options_[0]->setChecked(true);
}

QAbstractButton* GenderSwitch::option(int value) const {
    // Any value other than 1 means the first option, the same rule as in setValue: option(2) and
    // option(-1) both give options_[0].
    return options_[value == 1 ? 1 : 0];
}

QSize GenderSwitch::sizeHint() const {
    return {112, 32};
}

// Sets the value at once and lets only the painted knob glide after it, so listeners and value()
// do not wait for the animation. Setting the value it already has stops after the check mark: no
// animation, no announcement and no signal.
void GenderSwitch::setValue(int value) {
    const int v = value == 1 ? 1 : 0;
    options_[v]->setChecked(true);
    if (v == value_) return;
    value_ = v;
    auto* anim = new QVariantAnimation(this);
    anim->setDuration(kGenderAnimationMs);
    anim->setStartValue(knob_);
    anim->setEndValue(double(v));
    connect(anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& x) {
        knob_ = x.toDouble();
        update();
    });
    // The animation deletes itself when it ends; if the switch is destroyed first, it goes as the
    // switch's child.
    anim->start(QAbstractAnimation::DeleteWhenStopped);
    ui::notifyStateChanged(options_[v], [] {
        QAccessible::State s;
        s.checked = true;
        return s;
    }());
    QAccessibleValueChangeEvent changed(this, v);
    ui::sendAccessibilityEvent(changed);
    Q_EMIT valueChanged(v);
}

QString GenderSwitch::accessibleText() const {
    return value_ == 1 ? QStringLiteral("女") : QStringLiteral("男");
}

void GenderSwitch::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
    setFocus(Qt::MouseFocusReason);
    // The half that was pressed decides, not the current value. In a switch 112 wide, x = 55 gives
    // 0 and x = 56 gives 1.
    setValue(e->position().x() < width() / 2.0 ? 0 : 1);
}

void GenderSwitch::keyPressEvent(QKeyEvent* e) {
    // Left and Right each name a side instead of toggling, so repeating a key changes nothing
    // more. Other keys go on to the base class.
    if (e->key() == Qt::Key_Left) {
        setValue(0);
        return;
    }
    if (e->key() == Qt::Key_Right) {
        setValue(1);
        return;
    }
    QWidget::keyPressEvent(e);
}

void GenderSwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the one-pixel outline on pixel centres, which keeps its straight
    // edges sharp under antialiasing.
    const QRectF pill = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QColor(0xE5, 0xE7, 0xEB));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
    // knob_ runs from 0 (left) to 1 (right), and 2 pixels stay free on each side, matching the
    // layout margins. At width 112, half is 54: the knob spans 2 to 56 at 0 and 56 to 110 at 1.
    const double half = (width() - 4) / 2.0;
    const QRectF knob(2 + knob_ * half, 2, half, height() - 4);
    p.setPen(Qt::NoPen);
    p.setBrush(AppPalette::primaryBlue());
    p.drawRoundedRect(knob, knob.height() / 2, knob.height() / 2);
    if (hasFocus()) ui::paintFocusRing(p, pill, pill.height() / 2);
}

// The shared instances, used by the shorter constructor; the longer one accepts any others from
// its caller.
EditProfilePage::Services EditProfilePage::Services::processWide() {
    return {ApiClient::instance(), UploadService::instance(), Preferences::instance()};
}

EditProfilePage::EditProfilePage(const QJsonObject& user, bool flag, sync::SyncService& sync,
                                 QWidget* parent)
    : EditProfilePage(user, flag, sync, Services::processWide(), parent) {}

EditProfilePage::EditProfilePage(const QJsonObject& user, bool flag, sync::SyncService& sync,
                                 Services services, QWidget* parent)
    : QWidget(parent), user_(user), shown_(user), sync_(&sync), services_(services) {
    Q_UNUSED(flag);
    setObjectName(QStringLiteral("EditProfilePage"));
    // The blue is painted, not set as the page's window colour: the page's
    // palette stays the theme's, so its cards read light or dark from it.
    const AppPalette tokens = paletteOf(this);

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(12, 8, 16, 8);
    auto* back = ui::backButton(this, Qt::white);
    back->setObjectName(QStringLiteral("back"));
    back_ = back;
    connect(back, &QAbstractButton::clicked, this, &EditProfilePage::leave);
    auto* title = new QLabel(QStringLiteral("个人信息"), this);
    title->setObjectName(QStringLiteral("title"));
    title->setAlignment(Qt::AlignCenter);
    title->setFont(textStyle34Semibold().font());
    title->setStyleSheet(QStringLiteral("color: white;"));
    auto* save = new QPushButton(QStringLiteral("保存"), this);
    save->setObjectName(QStringLiteral("save"));
    save->setAccessibleName(QStringLiteral("保存"));
    save->setFlat(true);
    save->setCursor(Qt::PointingHandCursor);
    save->setStyleSheet(QStringLiteral(
        "QPushButton { color: white; border: none; font-size: 16px; padding: 4px 8px; }"
        "QPushButton:pressed { color: rgba(255, 255, 255, 102); }"
        "QPushButton:focus { border: 1px solid white; border-radius: 6px; }"));
    save_ = save;
    // `this->` is needed because the local variable `save`, the button, hides the method of the
    // same name.
    connect(save, &QPushButton::clicked, this, [this] { this->save(); });
    spinner_ = new BusySpinner(24, 2, Qt::white, this);
    // The spinner sits next to the save button in the bar; setBusy shows one and hides the other.
    spinner_->hide();
    bar->addWidget(back);
    bar->addWidget(title, 1);
    bar->addWidget(save);
    bar->addWidget(spinner_);
    page->addLayout(bar);

    auto* sheet = new QWidget(this);
    sheet->setObjectName(QStringLiteral("sheet"));
    sheet->setAttribute(Qt::WA_StyledBackground);
    // The #sheet selector keeps the background and the rounded corners to this widget; without it
    // the rules would reach its children too.
    sheet->setStyleSheet(
        QStringLiteral("#sheet { background: %1; border-top-left-radius: 16px; "
                       "border-top-right-radius: 16px; }")
            .arg((tokens.isDark() ? QColor(0x0B, 0x0B, 0x0F) : QColor(0xF0, 0xF6, 0xFF)).name()));
    page->addWidget(sheet, 1);
    auto* sheetBox = new QVBoxLayout(sheet);
    sheetBox->setContentsMargins(0, 16, 0, 0);
    auto* scroll = new QScrollArea(sheet);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    // An opaque viewport would cover the sheet's colour.
    scroll->viewport()->setAutoFillBackground(false);
    sheetBox->addWidget(scroll);
    auto* holder = new QWidget;
    scroll->setWidget(holder);
    // The sheet's colour shows through (setWidget turns the fill on).
    holder->setAutoFillBackground(false);
    auto* centre = new QHBoxLayout(holder);
    centre->setContentsMargins(16, 8, 16, 24);
    form_ = new QWidget(holder);
    form_->setObjectName(QStringLiteral("form"));
    centre->addWidget(form_, 1, Qt::AlignTop | Qt::AlignHCenter);
    auto* column = new QVBoxLayout(form_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    RoundAvatar::Rings rings;
    QColor ring = AppPalette::primaryBlue();
    ring.setAlphaF(0.2);
    rings.outer = ring;
    rings.outerWidth = 3;
    avatar_ = new RoundAvatar(88, rings, form_);
    avatar_->setObjectName(QStringLiteral("avatar"));
    avatar_->setAccessibleName(QStringLiteral("更换头像"));
    avatar_->setProperty("heroTag", QStringLiteral("avatar"));
    avatar_->setCursor(Qt::PointingHandCursor);
    avatar_->setFocusPolicy(Qt::StrongFocus);
    connect(avatar_, &QAbstractButton::clicked, this, [this] { uploadAvatar(); });
    // The badge is part of the avatar's button: a tap on it is the avatar's.
    auto* badge = new QLabel(avatar_);
    badge->setObjectName(QStringLiteral("avatarBadge"));
    badge->setFixedSize(30, 30);
    badge->setAlignment(Qt::AlignCenter);
    badge->setPixmap(textGlyphPixmap(QStringLiteral("✎"), 14, Qt::white));
    badge->setStyleSheet(
        QStringLiteral("background: %1; border: 2px solid white; border-radius: 15px;")
            .arg(AppPalette::primaryBlue().name()));
    // Without this the label would lie over part of the avatar and catch the pointer there.
    badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    ui::setDecorative(badge);
    badge->move(avatar_->width() - badge->width(), avatar_->height() - badge->height());
    column->addWidget(avatar_, 0, Qt::AlignHCenter);
    column->addSpacing(8);
    hint_ = new QLabel(QStringLiteral("点击更换头像"), form_);
    hint_->setObjectName(QStringLiteral("avatarHint"));
    hint_->setAlignment(Qt::AlignCenter);
    hint_->setStyleSheet(QStringLiteral("color: #9CA3AF;"));
    column->addWidget(hint_);
    column->addSpacing(16);

    nickname_ = new QLineEdit(form_);
    nickname_->setObjectName(QStringLiteral("nickname"));
    nickname_->setFrame(false);
    nickname_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    nickname_->setPlaceholderText(QStringLiteral("请输入昵称"));
    nickname_->setMaxLength(kNicknameMaxLength);
    nickname_->setAccessibleName(QStringLiteral("昵称"));
    nickname_->setStyleSheet(QStringLiteral("background: transparent;"));
    gender_ = new GenderSwitch(form_);
    auto* genderHolder = new QWidget(form_);
    auto* genderBox = new QHBoxLayout(genderHolder);
    genderBox->setContentsMargins(0, 0, 0, 0);
    genderBox->addStretch(1);
    genderBox->addWidget(gender_);
    auto* regionValue = new QLabel(QStringLiteral("中国大陆  ›"), form_);
    regionValue->setObjectName(QStringLiteral("region"));
    regionValue->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    regionValue->setStyleSheet(QStringLiteral("color: #9CA3AF;"));
    region_ = profileRow(QStringLiteral("地区"), regionValue, form_);
    region_->setObjectName(QStringLiteral("regionRow"));
    column->addWidget(settingsCard({profileRow(QStringLiteral("昵称"), nickname_, form_),
                                    rowHairline(kProfileHairlineIndent / 2),
                                    profileRow(QStringLiteral("性别"), genderHolder, form_),
                                    rowHairline(kProfileHairlineIndent / 2), region_},
                                   form_));
    column->addSpacing(16);
    auto* bioTitle = new QLabel(QStringLiteral("个性签名"), form_);
    bioTitle->setObjectName(QStringLiteral("bioTitle"));
    bioTitle->setContentsMargins(4, 0, 0, 6);
    column->addWidget(bioTitle);
    bio_ = new QPlainTextEdit(form_);
    bio_->setObjectName(QStringLiteral("bio"));
    bio_->setPlaceholderText(QStringLiteral("写点什么..."));
    bio_->setAccessibleName(QStringLiteral("个性签名"));
    // Tab moves on to the next control instead of typing a tab character, so keyboard users are
    // not held in the field.
    bio_->setTabChangesFocus(true);
    bio_->setFixedHeight(bio_->fontMetrics().lineSpacing() * 3 + 20);
    bio_->setStyleSheet(
        QStringLiteral("QPlainTextEdit { background: %1; border: none; border-radius: 6px; "
                       "padding: 4px; }")
            .arg((tokens.isDark() ? tokens.fill() : QColor(0xF3, 0xF4, 0xF6)).name()));
    // QPlainTextEdit has no length limit of its own, so surplus text is cut here. The cut takes
    // characters from the end, even when the typing was in the middle, and moves the cursor there.
    // Replacing the text fires textChanged again, but that second call finds the length within the
    // limit and returns.
    connect(bio_, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = bio_->toPlainText();
        if (text.size() <= kBioMaxLength) return;
        setFieldText(bio_, text.left(kBioMaxLength));
    });
    auto* bioBox = new QWidget(form_);
    auto* bioLayout = new QVBoxLayout(bioBox);
    bioLayout->setContentsMargins(12, 12, 12, 12);
    bioLayout->addWidget(bio_);
    column->addWidget(settingsCard({bioBox}, form_));
    column->addStretch(1);
    bioTitle->setBuddy(bio_);
    // Each call places its second widget right after its first, so the pairs have to be chained in
    // this order. The save button was created before the form and would otherwise come ahead of
    // the fields.
    setTabOrder(avatar_, nickname_);
    setTabOrder(nickname_, gender_);
    setTabOrder(gender_, bio_);
    setTabOrder(bio_, save_);

    // Opening: the fields from the map, then fresh data from the server.
    setFieldText(nickname_, profileText(user_, "displayName"));
    setFieldText(bio_, profileText(user_, "bio"));
    gender_->setValue(profileGender(user_));
    avatar_->setUrl(profileText(shown_, "avatarUrl"));
    avatar_->setName(profileText(user_, "displayName"));
    // Connected before the request is sent, so the answer cannot arrive without a listener, and
    // after the fields are filled, so the comparison in onUserInfo has its starting values.
    connect(&sync, &sync::SyncService::userInfoEvents, this, &EditProfilePage::onUserInfo);
    requestUserInfo();
}

EditProfilePage::~EditProfilePage() = default;

int EditProfilePage::gender() const {
    return gender_->value();
}

void EditProfilePage::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // The limit has to be lifted as well as set: a form capped at 500 in a wide layout would
    // otherwise keep that cap after the window has become narrow.
    form_->setMaximumWidth(isWideLayout(this) ? kProfileFormMaxWidth : QWIDGETSIZE_MAX);
}

// Only sends the question; the answer comes back later through onUserInfo. Without a sync service
// it does nothing.
void EditProfilePage::requestUserInfo() {
    if (sync_)
        sync_->socket().send(QJsonObject{{QStringLiteral("type"), QStringLiteral("getUserInfo")}});
}

void EditProfilePage::leave() {
    // The page is a route on every window size: it leaves by its own route,
    // never by the detail pane's.
    if (Navigator* nav = Navigator::of(parentWidget()); nav && nav->top() == this) nav->pop();
}

// Swaps the save button for the spinner. The flag does more than that: while it is set, save() and
// uploadAvatar() return at once and onUserInfo leaves the fields alone.
void EditProfilePage::setBusy(bool busy) {
    busy_ = busy;
    save_->setVisible(!busy);
    spinner_->setVisible(busy);
}

// Takes the two user info frame types and ignores the rest, as well as a frame whose data is not
// an object. The avatar follows each accepted frame, but the editable fields change only under the
// conditions below.
void EditProfilePage::onUserInfo(const QJsonObject& frame) {
    const QString type = frame.value(QStringLiteral("type")).toString();
    if (type != QStringLiteral("userInfo_response") && type != QStringLiteral("userInfo")) return;
    const QJsonValue data = frame.value(QStringLiteral("data"));
    if (!data.isObject()) return;
    const QJsonObject map = data.toObject();
    shown_ = map;
    avatar_->setUrl(profileText(shown_, "avatarUrl"));
    avatar_->setName(profileText(shown_, "displayName"));
    if (busy_) return;
    // A field is replaced only if it still holds the text the page opened with. Opened with "fox"
    // and answered with "red fox", an untouched field becomes "red fox", while one already edited
    // to "foxes" stays as typed.
    if (nickname_->text() == profileText(user_, "displayName"))
        setFieldText(nickname_, profileText(map, "displayName"));
    if (bio_->toPlainText() == profileText(user_, "bio"))
        setFieldText(bio_, profileText(map, "bio"));
    if (gender_->value() == profileGender(user_)) gender_->setValue(profileGender(map));
}

// Lets the user pick an image, uploads a temporary copy of it, then puts the returned address into
// the profile. Exceptions from these steps end in the catch below, so releasing the copy and
// resetting the flags still happen after a failure.
QCoro::Task<void> EditProfilePage::uploadAvatar() {
    // One avatar change at a time: a second one would race the first.
    if (avatarBusy_ || busy_) co_return;
    QPointer<EditProfilePage> self(this);
    // Set before the picker opens, whereas busy_ follows only once a file is chosen; the save
    // button therefore stays visible while the user is picking.
    avatarBusy_ = true;
    GalleryPick pick;
    pick = co_await pickGalleryImage();
    if (!self) co_return;
    if (!pick.file) {
        // Without this reset a cancelled pick would leave the avatar deaf to later clicks.
        avatarBusy_ = false;
        co_return;
    }
    setBusy(true);
    // A local copy, because the work goes on if the page is destroyed: the profile and the stored
    // preference are still updated, and only the steps that need the page are skipped.
    Services services = services_;
    // Declared outside the try block so that the release after the catch can reach it.
    std::optional<QString> copy;
    try {
        QFile picked(*pick.file);
        if (!picked.open(QIODevice::ReadOnly))
            throw std::runtime_error(picked.errorString().toStdString());
        const QString suffix = QFileInfo(*pick.file).suffix();
        // The copy keeps the picked file's suffix, as in ".png" for "a.png", and a name without
        // one gets ".jpg".
        copy =
            send_temp::create(QStringLiteral("avatar_"), Clock::current().nowMs(),
                              suffix.isEmpty() ? QStringLiteral(".jpg") : QLatin1Char('.') + suffix,
                              picked.readAll());
        if (!copy) throw std::runtime_error("无法复制所选图片");
        UploadApi uploads(services.uploads);
        ApiResult result;
        // Up to three attempts with a growing pause: 500 ms after the first failure and 1000 ms
        // after the second, as passed through the clock's delayMs. The third failure leaves the
        // loop without waiting.
        for (int attempt = 1; attempt <= kUploadAttempts; ++attempt) {
            result = co_await uploads.uploadAvatarImage(*copy);
            if (result.success || attempt == kUploadAttempts) break;
            co_await QCoro::sleepFor(
                std::chrono::milliseconds(Clock::current().delayMs(500 * attempt)));
        }
        const QString url = result.success
                                ? result.data.toObject().value(QStringLiteral("url")).toString()
                                : QString();
        // An upload that succeeds without an address counts as an error, since there is nothing to
        // put into the profile; the request below is not sent.
        if (result.success && url.isEmpty()) {
            if (self)
                showToast(self, QStringLiteral("上传成功但未返回地址"), ui::AppToastType::error);
        } else if (result.success) {
            AccountApi account(services.api);
            AccountApi::ProfileChange change;
            // Only the avatar goes into this change. Name, bio and gender edits stay in the fields
            // until save() sends them.
            change.avatarUrl = url;
            ApiResult updated;
            updated = co_await account.updateProfile(change);
            if (updated.success) {
                services.prefs.setValue(QStringLiteral("avatarUrl"), url);
                if (self) {
                    self->requestUserInfo();
                    // The new address is shown at once instead of waiting for the answer to the
                    // request just sent.
                    self->shown_.insert(QStringLiteral("avatarUrl"), url);
                    self->avatar_->setUrl(url);
                    showToast(self, QStringLiteral("头像更新成功"), ui::AppToastType::success);
                }
            } else if (self) {
                showToast(
                    self,
                    updated.message.isEmpty() ? QStringLiteral("头像更新失败") : updated.message,
                    ui::AppToastType::error);
            }
        } else if (self) {
            showToast(self, result.message.isEmpty() ? QStringLiteral("上传失败") : result.message,
                      ui::AppToastType::error);
        }
    } catch (const std::exception& e) {
        if (self)
            showToast(self, QStringLiteral("发生错误: ") + QString::fromUtf8(e.what()),
                      ui::AppToastType::error);
    }
    // Released before the page is checked, so the temporary file is given back even when the page
    // is gone.
    if (copy) send_temp::release(*copy);
    if (!self) co_return;
    avatarBusy_ = false;
    setBusy(false);
}

// Reads the fields before the first suspension and afterwards works with locals, so the result can
// be handled without the page. The busy flag is raised before the request goes out, which makes a
// second press return at the top.
QCoro::Task<void> EditProfilePage::save() {
    if (busy_) co_return;
    QPointer<EditProfilePage> self(this);
    setBusy(true);
    Services services = services_;
    AccountApi::ProfileChange change;
    change.displayName = stripHtmlTags(nickname_->text().trimmed());
    change.bio = stripHtmlTags(bio_->toPlainText().trimmed());
    change.gender = gender_->value();
    const QString nickname = *change.displayName;
    AccountApi account(services.api);
    ApiResult result;
    result = co_await account.updateProfile(change);
    if (result.success) {
        // Outside the page check on purpose: the server has accepted the name, so the stored one
        // has to follow even if the page is gone.
        services.prefs.setValue(QStringLiteral("displayName"), nickname);
        if (self) {
            self->requestUserInfo();
            // Leaving comes last because it may pop this page; nothing after it touches a member.
            self->leave();
        }
        co_return;
    }
    if (!self) co_return;
    showToast(self, result.message.isEmpty() ? QStringLiteral("保存失败") : result.message,
              ui::AppToastType::error);
    // Brings the save button back with the user's entries still in the fields, ready for another
    // try.
    setBusy(false);
}

void EditProfilePage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), AppPalette::primaryBlue());
}

}  // namespace zelvora::settings
