/*
 * Shows the current user's profile card with a QR code of their invite link. The constructor
 * builds the widgets once; rebuildFromUser fills them at the start and again on each change of the
 * current user, taking its values from qrCardValues. The page is a stack of two faces, the spinner
 * at index 0 and the card at index 1, so their order of insertion matters to the code that
 * switches and reads the index. The bio is laid out by ClampedText, which uses the same line
 * breaking to measure and to paint.
 */
#include "settings/my_qr_code_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStackedWidget>
#include <QTextLayout>
#include <QVBoxLayout>

#include "net/net_settings.h"
#include "settings/busy_spinner.h"
#include "settings/page_title_bar.h"
#include "settings/qr_code_view.h"
#include "settings/round_avatar.h"
#include "settings/settings_rows.h"
#include "sync/sync_service.h"
#include "ui/accessibility.h"
#include "ui/presentation.h"
#include "ui/tokens.h"
#include "ui/widgets/elided_label.h"
#include "ui/widgets/icon_button.h"

namespace zelvora::settings {
namespace {

constexpr int kQrPanelMaxWidth = 480;
constexpr int kBioMaxLines = 4;

// Accepts text or a whole number, so an id of 1001 and one of "1001" lead to the same link. A
// missing key, null or another type gives an empty string.
QString qrText(const QJsonObject& user, const char* key) {
    const QJsonValue v = user.value(QLatin1String(key));
    if (v.isString()) return v.toString();
    if (v.isDouble()) return QString::number(v.toInteger());
    return {};
}

// A rounded panel in the page background whose top corners are rounded.
class QrPanel : public QWidget {
public:
    explicit QrPanel(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const AppPalette tokens = paletteOf(this);
        p.setPen(Qt::NoPen);
        p.setBrush(tokens.isDark() ? QColor(0x0B, 0x0B, 0x0F) : QColor(0xF0, 0xF6, 0xFF));
        const double r = AppRadius::r30() / 2 + 4;
        // The shape is drawn taller than the panel by its own radius, which pushes the lower
        // corners out of the widget, where they are clipped. With a radius of 19 the bottom 19 px
        // of the shape fall outside and the visible bottom edge is straight.
        p.drawRoundedRect(QRectF(rect()).adjusted(0, 0, 0, r), r, r);
    }
};

class QrProfileCard : public QWidget {
public:
    explicit QrProfileCard(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("qrCard"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const AppPalette tokens = paletteOf(this);
        p.setPen(QColor(0, 0, 0, 14));
        p.setBrush(tokens.isDark() ? tokens.card() : QColor(Qt::white));
        // The half pixel puts the one-pixel outline on pixel centres, inside the widget on all
        // sides.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), AppRadius::r16() / 2 + 2,
                          AppRadius::r16() / 2 + 2);
    }
};

}  // namespace

// Turns the loosely typed user map into plain values, with empty strings for absent texts, so that
// the page needs no checks of its own.
QrCardValues qrCardValues(const QJsonObject& user) {
    QrCardValues v;
    v.userId = qrText(user, "id");
    // "userId" counts only when the map has no "id" key at all: {"userId": 7} gives "7", but an
    // "id" that is present and empty stays empty.
    if (v.userId.isEmpty() && !user.contains(QStringLiteral("id")))
        v.userId = qrText(user, "userId");
    v.displayName = qrText(user, "displayName");
    v.username = qrText(user, "username");
    v.avatarUrl = qrText(user, "avatarUrl");
    v.bio = qrText(user, "bio");
    const QJsonValue gender = user.value(QStringLiteral("gender"));
    // Anything but a number becomes 2, which genderSign shows as the neutral dot.
    v.gender = gender.isDouble() ? gender.toInt() : 2;
    // Has to come after the id is settled, as the link ends with it: an id of "7" gives the server
    // origin followed by "/invite?=7".
    v.inviteLink = NetSettings::defaultServerOrigin() + QStringLiteral("/invite?=") + v.userId;
    return v;
}

// Values other than 0 and 1 share the grey dot, so an unknown number from the server still has a
// sign.
GenderSign genderSign(int gender) {
    if (gender == 0) return {QStringLiteral("♂"), AppPalette::primaryBlue()};
    if (gender == 1) return {QStringLiteral("♀"), QColor(0xFF, 0x6B, 0x9D)};
    return {QStringLiteral("●"), QColor(0x9C, 0xA3, 0xAF)};
}

ClampedText::ClampedText(int maxLines, QWidget* parent) : QWidget(parent), maxLines_(maxLines) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

// The accessible name keeps the whole text even when the drawn one is cut. A new text can change
// the number of lines, so the layout is told as well as the painter.
void ClampedText::setText(const QString& text) {
    text_ = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

// Breaks the text into at most maxLines_ lines for the given width and is run afresh by each
// caller. Empty text or no width gives no lines, hence a height of 0. maxLines_ must be at least
// 1, since the elided case writes to the last line.
ClampedText::Laid ClampedText::layoutFor(int width) const {
    Laid out;
    if (text_.isEmpty() || width <= 0) return out;
    QTextLayout layout(text_, font());
    QTextOption option;
    // A word longer than the line, such as a link, is broken inside rather than running past the
    // edge.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int lastStart = 0;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        // The width has to be set before the line's start and length are read, as it decides how
        // much text the line takes.
        line.setLineWidth(width);
        // Checked after one line more has been created, so text that fills the limit exactly is
        // not marked as cut. With a limit of 4, only a valid fifth line sets elided.
        if (out.lines.size() == maxLines_) {
            out.elided = true;
            break;
        }
        lastStart = line.textStart();
        out.lines.append(text_.mid(line.textStart(), line.textLength()));
    }
    layout.endLayout();
    // The last shown line takes the rest of the text, cut with an ellipsis.
    if (out.elided) {
        // Starts again from the beginning of the last kept line, so it runs on into the text that
        // was dropped and the ellipsis falls at the line's end. Line breaks become spaces to keep
        // it on one line.
        QString rest = text_.mid(lastStart);
        rest.replace(QLatin1Char('\n'), QLatin1Char(' '));
        out.lines.last() = fontMetrics().elidedText(rest, Qt::ElideRight, width);
    }
    return out;
}

int ClampedText::shownLineCount() const {
    return int(layoutFor(width()).lines.size());
}

bool ClampedText::isElided() const {
    return layoutFor(width()).elided;
}

// Three lines at a spacing of 15 px need 45. Painting advances by the same spacing, so the text
// fits the height given here.
int ClampedText::heightForWidth(int width) const {
    return int(layoutFor(width).lines.size()) * fontMetrics().lineSpacing();
}

QSize ClampedText::sizeHint() const {
    // A widget narrower than 200 px is measured as if it had 200, so a small width before the
    // first layout does not ask for a tall column of short lines.
    const int w = std::max(width(), 200);
    return {w, heightForWidth(w)};
}

void ClampedText::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(QColor(0x9C, 0xA3, 0xAF));
    const Laid laid = layoutFor(width());
    int y = 0;
    for (const QString& line : laid.lines) {
        p.drawText(QRect(0, y, width(), fontMetrics().lineSpacing()), Qt::AlignHCenter, line);
        y += fontMetrics().lineSpacing();
    }
}

// The service is kept in a guarded pointer and checked on each rebuild. The stack has no parent
// until the panel's layout adopts it below.
MyQrCodePage::MyQrCodePage(bool isDesktop, sync::SyncService& sync, QWidget* parent)
    : QWidget(parent), isDesktop_(isDesktop), sync_(&sync), body_(new QStackedWidget) {
    setObjectName(QStringLiteral("MyQrCodePage"));
    // The blue is painted, not set as the page's window colour: the page's
    // palette stays the theme's, so its cards read light or dark from it.
    const AppPalette tokens = paletteOf(this);

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    // The bar every detail page has: its chevron shows whenever closePage()
    // would act, in white on the blue.
    auto* bar = new PageTitleBar(QStringLiteral("我的二维码"), true, this);
    bar->setForeground(Qt::white);
    back_ = bar->backButton();
    page->addWidget(bar);

    auto* panel = new QrPanel(this);
    auto* panelBox = new QVBoxLayout(panel);
    panelBox->setContentsMargins(0, 24, 0, 16);
    panelBox->addWidget(body_, 1);
    page->addWidget(panel, 1);

    auto* waiting = new QWidget;
    auto* waitBox = new QVBoxLayout(waiting);
    waitBox->addWidget(new BusySpinner(28, 2.5, AppPalette::primaryBlue()), 0, Qt::AlignCenter);
    // Added first, so it has index 0, the one showsSpinner tests for.
    body_->addWidget(waiting);

    auto* holder = new QWidget;
    auto* centre = new QHBoxLayout(holder);
    centre->setContentsMargins(0, 0, 0, 0);
    panelContent_ = new QWidget(holder);
    // The alignment keeps the column at the top and centred once resizeEvent limits its width on
    // wide windows.
    centre->addWidget(panelContent_, 1, Qt::AlignTop | Qt::AlignHCenter);
    body_->addWidget(holder);
    auto* column = new QVBoxLayout(panelContent_);
    column->setContentsMargins(28, 0, 28, 0);
    column->setSpacing(0);

    card_ = new QrProfileCard(panelContent_);
    auto* cardBox = new QVBoxLayout(card_);
    cardBox->setContentsMargins(20, 20, 20, 20);
    cardBox->setSpacing(0);
    auto* top = new QHBoxLayout;
    RoundAvatar::Rings rings;
    rings.outer = AppPalette::primaryBlue();
    rings.outerWidth = 2;
    avatar_ = new RoundAvatar(52, rings, card_);
    avatar_->setObjectName(QStringLiteral("avatar"));
    // A picture only: the name beside it says whose.
    avatar_->setAttribute(Qt::WA_TransparentForMouseEvents);
    ui::setDecorative(avatar_);
    top->addWidget(avatar_);
    top->addSpacing(14);
    auto* names = new QVBoxLayout;
    auto* nameRow = new QHBoxLayout;
    name_ = new ui::ElidedLabel(card_);
    name_->setTextFormat(Qt::PlainText);
    name_->setObjectName(QStringLiteral("name"));
    QFont nameFont = name_->font();
    nameFont.setPixelSize(userTextPx(18));
    nameFont.setWeight(QFont::DemiBold);
    name_->setFont(nameFont);
    gender_ = new QLabel(card_);
    gender_->setObjectName(QStringLiteral("gender"));
    gender_->setTextFormat(Qt::PlainText);
    gender_->setAlignment(Qt::AlignCenter);
    gender_->setFixedSize(22, 22);
    nameRow->addWidget(name_, 1);
    nameRow->addSpacing(6);
    nameRow->addWidget(gender_);
    names->addLayout(nameRow);
    names->addSpacing(4);
    account_ = new QLabel(card_);
    account_->setObjectName(QStringLiteral("account"));
    account_->setTextFormat(Qt::PlainText);
    account_->setStyleSheet(QStringLiteral("color: #9CA3AF;"));
    QFont accountFont = account_->font();
    accountFont.setPixelSize(userTextPx(13));
    account_->setFont(accountFont);
    names->addWidget(account_);
    top->addLayout(names, 1);
    cardBox->addLayout(top);
    cardBox->addSpacing(24);
    auto* qrBox = new QWidget(card_);
    qrBox->setObjectName(QStringLiteral("qrBox"));
    // The code of 200 px sits at (10, 10) in a box of 220, which leaves a white margin of 10 px on
    // each side. The box is white in the dark theme too, so the code keeps its light surround.
    qrBox->setFixedSize(220, 220);
    // The selector names the box, so the border and background do not pass to the code view inside
    // it.
    qrBox->setStyleSheet(
        QStringLiteral("#qrBox { background: white; border: 1px solid rgba(2, 114, 252, 26); "
                       "border-radius: 8px; }"));
    qr_ = new QrCodeView(QString(), 200, qrBox);
    qr_->move(10, 10);
    cardBox->addWidget(qrBox, 0, Qt::AlignHCenter);
    cardBox->addSpacing(16);
    auto* hint = new QLabel(QStringLiteral("扫一扫上面的二维码，添加我为好友"), card_);
    hint->setObjectName(QStringLiteral("scanHint"));
    hint->setAlignment(Qt::AlignCenter);
    hint->setStyleSheet(QStringLiteral("color: #9CA3AF;"));
    QFont hintFont = hint->font();
    hintFont.setPixelSize(userTextPx(13));
    hint->setFont(hintFont);
    cardBox->addWidget(hint);
    bio_ = new ClampedText(kBioMaxLines, card_);
    bio_->setObjectName(QStringLiteral("bio"));
    QFont bioFont = bio_->font();
    bioFont.setPixelSize(userTextPx(12));
    bioFont.setItalic(true);
    bio_->setFont(bioFont);
    cardBox->addSpacing(8);
    cardBox->addWidget(bio_);
    column->addWidget(card_);
    column->addSpacing(12);
    saver_ = std::make_unique<CardSaver>(panelContent_, card_, QStringLiteral("zelvora_my_qr_"));
    column->addWidget(saver_->button(), 0, Qt::AlignHCenter);
    column->addStretch(1);
    Q_UNUSED(tokens);

    connect(&sync, &sync::SyncService::currentUserChanged, this, &MyQrCodePage::rebuildFromUser);
    // A user who is already known causes no signal, so the first fill has to be made by hand.
    rebuildFromUser();
}

// Defined here, where CardSaver is a complete type, as the unique_ptr that owns it needs that to
// delete it.
MyQrCodePage::~MyQrCodePage() = default;

bool MyQrCodePage::showsSpinner() const {
    return body_->currentIndex() == 0;
}

void MyQrCodePage::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // In a wide layout a page of 900 px still gets a column of at most 480; otherwise the limit is
    // lifted again, so a window can change between the two.
    panelContent_->setMaximumWidth(isWideLayout(this) ? kQrPanelMaxWidth : QWIDGETSIZE_MAX);
}

// Copies the current user into the widgets. Without a service or a user it shows the spinner and
// returns, leaving the earlier values_ and texts in place behind it.
void MyQrCodePage::rebuildFromUser() {
    const std::optional<QJsonObject> user = sync_ ? sync_->currentUser() : std::nullopt;
    if (!user) {
        body_->setCurrentIndex(0);
        return;
    }
    values_ = qrCardValues(*user);
    name_->setText(values_.displayName);
    account_->setText(QStringLiteral("账号: ") + values_.username);
    const GenderSign sign = genderSign(values_.gender);
    QColor fill = sign.colour;
    fill.setAlphaF(0.12);
    gender_->setText(sign.glyph);
    // The alpha of 31 is 0.12 of 255 (30.6) rounded. The radius of 11 px is half of the label's
    // fixed 22, which makes the tint a circle.
    gender_->setStyleSheet(QStringLiteral("color: %1; background: rgba(%2, %3, %4, 31); "
                                          "border-radius: 11px;")
                               .arg(sign.colour.name())
                               .arg(fill.red())
                               .arg(fill.green())
                               .arg(fill.blue()));
    // A screen reader gets a word here in place of the bare symbol.
    gender_->setAccessibleName(values_.gender == 0   ? QStringLiteral("男")
                               : values_.gender == 1 ? QStringLiteral("女")
                                                     : QStringLiteral("未设置性别"));
    avatar_->setUrl(values_.avatarUrl);
    avatar_->setName(values_.displayName);
    qr_->setText(values_.inviteLink);
    bio_->setText(values_.bio);
    // An empty bio is hidden, so the layout gives it no room.
    bio_->setVisible(!values_.bio.isEmpty());
    // Switched last, so the card appears with its new values already filled in.
    body_->setCurrentIndex(1);
}

void MyQrCodePage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Fills the whole page; the panel paints over its own part, and the blue remains behind the
    // title bar and outside the panel's rounded top corners.
    p.fillRect(rect(), AppPalette::primaryBlue());
}

}  // namespace zelvora::settings
