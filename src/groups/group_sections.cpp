/*
 * Builds the two blocks of rows on a group's settings page: facts and personal options in one
 * card, then the management card, the owner card and the quit or disband button. Data comes in
 * through setValues(), which copies a value struct into labels, switches and accessible names.
 * Input goes the other way: a click or switch request leaves as a signal, and the listener has to
 * act on it and call setValues() to refresh the texts. Only copying the id is handled on the spot.
 * The constructors build the widgets before any setValues(), which relies on them being there.
 */
#include "groups/group_sections.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "chat/settings/settings_look.h"
#include "chat/settings/settings_switch.h"
#include "groups/group_tiles.h"
#include "groups/group_values.h"
#include "ui/icons/icon_set.h"
#include "ui/toast.h"
#include "ui/tokens.h"

namespace zelvora::groups {
namespace {

int secPx(double n) {
    return qRound(scaledWidth(n));
}

QColor tileGrey() {
    return QColor(0xF2, 0xF3, 0xF5);
}

QPixmap chatGlyph(chat::SettingsGlyph glyph, const QColor& colour) {
    return chat::settingsGlyph(glyph, 18, colour).pixmap(18, 18);
}

// A rounded card in the palette's card colour, rows stacked with dividers.
class GroupCard : public QWidget {
public:
    GroupCard(const QString& header, QWidget* parent) : QWidget(parent) {
        column_ = new QVBoxLayout(this);
        // With no header the top margin is dropped along with the title, so the first row starts
        // at the card's upper edge.
        column_->setContentsMargins(0, header.isEmpty() ? 0 : secPx(10), 0, 0);
        column_->setSpacing(0);
        if (!header.isEmpty()) {
            auto* title = new QLabel(header, this);
            title->setObjectName(QStringLiteral("cardHeader"));
            title->setTextFormat(Qt::PlainText);
            title->setFont(textStyle24().font());
            title->setContentsMargins(secPx(16), 0, 0, secPx(4));
            QPalette pal = title->palette();
            pal.setColor(QPalette::WindowText, paletteOf(parent).textSecondary());
            title->setPalette(pal);
            column_->addWidget(title);
        }
    }
    // Adds a row, with a divider before every row but the first.
    QWidget* add(QWidget* row) {
        // The divider goes back to the caller so it can be hidden together with its row; the first
        // row has none and yields nullptr. Three rows give two dividers, above the second and the
        // third.
        QWidget* divider = nullptr;
        if (rows_++ > 0) {
            divider = new GroupRowDivider(this);
            column_->addWidget(divider);
        }
        column_->addWidget(row);
        return divider;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // Paints only the background; title, rows and dividers are child widgets on top. The
        // palette is asked on each paint, so a repaint after a palette change uses the new card
        // colour.
        p.setBrush(paletteOf(this).card());
        p.drawRoundedRect(QRectF(rect()), scaledWidth(12), scaledWidth(12));
    }

private:
    QVBoxLayout* column_;
    int rows_ = 0;
};

QLabel* valueLabel(QWidget* parent, const QString& objectName) {
    auto* l = new QLabel(parent);
    l->setObjectName(objectName);
    // Nicknames and remarks typed by people end up here, so the text must not be read as markup.
    l->setTextFormat(Qt::PlainText);
    l->setFont(textStyle26().font());
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, paletteOf(parent).textSecondary());
    l->setPalette(pal);
    return l;
}

QString orUnset(const QString& text) {
    // The callers use this for the label and for the accessible name alike, so both say the same
    // when a value is empty.
    return text.isEmpty() ? QStringLiteral("未设置") : text;
}

}  // namespace

// --- GroupInfoSection ---------------------------------------------------------------------

GroupInfoSection::GroupInfoSection(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("GroupInfoSection"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* card = new GroupCard(QStringLiteral("基本资料"), this);
    column->addWidget(card);
    const QColor blue = groupAccentBlue();

    announcement_ = new GroupActionTile(chatGlyph(chat::SettingsGlyph::remark, blue), tileGrey(),
                                        QStringLiteral("群公告"), card);
    announcement_->setObjectName(QStringLiteral("announcementRow"));
    // The subtitle sits under the label: the label's column holds both.
    {
        auto* textColumn = new QWidget(announcement_);
        // Mouse events pass through the column as if it weren't there, so a click on the text
        // lands on the tile itself.
        textColumn->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* v = new QVBoxLayout(textColumn);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(2);
        QLabel* title = announcement_->labelView();
        // The tile's own label is moved, not copied: it leaves the tile's line first and then
        // joins the column, so one widget doesn't sit in two layouts at once.
        announcement_->line()->removeWidget(title);
        title->setParent(textColumn);
        v->addWidget(title);
        announcementText_ = new QLabel(textColumn);
        announcementText_->setObjectName(QStringLiteral("announcementText"));
        announcementText_->setTextFormat(Qt::PlainText);
        announcementText_->setWordWrap(true);
        announcementText_->setFont(textStyle24().font());
        // Caps the text at two lines of its font: a line spacing of 20 gives 40 px. The rest of a
        // long announcement is cut off here, while the accessible name keeps it whole.
        announcementText_->setMaximumHeight(QFontMetrics(textStyle24().font()).lineSpacing() * 2);
        QPalette pal = announcementText_->palette();
        pal.setColor(QPalette::WindowText, paletteOf(parent).textSecondary());
        announcementText_->setPalette(pal);
        v->addWidget(announcementText_);
        // Index 1 puts the column after the line's first item; the stretch lets it take up free
        // width, which the announcement needs to wrap late rather than early.
        announcement_->line()->insertWidget(1, textColumn, 1);
    }
    card->add(announcement_);
    connect(announcement_, &QAbstractButton::clicked, this, &GroupInfoSection::openAnnouncements);

    qr_ = new GroupActionTile(groupTextGlyph(QStringLiteral("⊞"), blue, 18), tileGrey(),
                              QStringLiteral("群聊二维码"), card);
    qr_->setObjectName(QStringLiteral("qrRow"));
    // Kept because setValues() hides this row and its divider together; hiding the row alone would
    // leave two dividers touching, this one and the one above the history row.
    qrDivider_ = card->add(qr_);
    connect(qr_, &QAbstractButton::clicked, this, &GroupInfoSection::openQrCode);

    history_ = new GroupActionTile(chatGlyph(chat::SettingsGlyph::search, blue), tileGrey(),
                                   QStringLiteral("查找聊天记录"), card);
    history_->setObjectName(QStringLiteral("historyRow"));
    card->add(history_);
    connect(history_, &QAbstractButton::clicked, this, &GroupInfoSection::searchHistory);

    gallery_ = new GroupActionTile(chatGlyph(chat::SettingsGlyph::gallery, blue), tileGrey(),
                                   QStringLiteral("图片与视频"), card);
    gallery_->setObjectName(QStringLiteral("galleryRow"));
    card->add(gallery_);
    connect(gallery_, &QAbstractButton::clicked, this, &GroupInfoSection::openGallery);

    // The id row does nothing itself; its copy button copies.
    idRow_ = new QWidget(card);
    idRow_->setObjectName(QStringLiteral("groupIdRow"));
    {
        auto* line = new QHBoxLayout(idRow_);
        line->setContentsMargins(secPx(16), secPx(10), secPx(14), secPx(10));
        line->setSpacing(secPx(12));
        idRow_->setMinimumHeight(qRound(scaledHeight(52)));
        line->addWidget(
            new GroupRowIcon(groupTextGlyph(QStringLiteral("#"), blue, 18), tileGrey(), idRow_));
        auto* title = new QLabel(QStringLiteral("群聊 ID"), idRow_);
        title->setTextFormat(Qt::PlainText);
        title->setFont(textStyle30().font());
        line->addWidget(title, 1);
        groupIdText_ = valueLabel(idRow_, QStringLiteral("groupIdText"));
        line->addWidget(groupIdText_);
        auto* copy = new QPushButton(QStringLiteral("复制"), idRow_);
        copy->setObjectName(QStringLiteral("copyGroupId"));
        copy->setAccessibleName(QStringLiteral("复制群聊 ID"));
        copy->setFlat(true);
        copy->setCursor(Qt::PointingHandCursor);
        copy->setFont(textStyle24().font());
        // The focus rule gives the frameless button a visible outline under keyboard focus; arg()
        // puts the accent colour into both %1 places, so text and outline match.
        copy->setStyleSheet(
            QStringLiteral("QPushButton{color:%1;border:none;padding:2px 6px;}"
                           "QPushButton:focus{border:1px solid %1;border-radius:6px;}")
                .arg(blue.name()));
        copy_ = copy;
        line->addWidget(copy);
        connect(copy, &QAbstractButton::clicked, this, &GroupInfoSection::copyGroupId);
    }
    card->add(idRow_);

    nickname_ = new GroupActionTile(chatGlyph(chat::SettingsGlyph::remark, blue), tileGrey(),
                                    QStringLiteral("我在本群昵称"), card);
    nickname_->setObjectName(QStringLiteral("nicknameRow"));
    nicknameText_ = valueLabel(nickname_, QStringLiteral("nicknameText"));
    nickname_->addTrailing(nicknameText_);
    card->add(nickname_);
    connect(nickname_, &QAbstractButton::clicked, this, &GroupInfoSection::editNickname);

    remark_ = new GroupActionTile(chatGlyph(chat::SettingsGlyph::remark, blue), tileGrey(),
                                  QStringLiteral("群备注"), card);
    remark_->setObjectName(QStringLiteral("remarkRow"));
    remarkText_ = valueLabel(remark_, QStringLiteral("remarkText"));
    remark_->addTrailing(remarkText_);
    card->add(remark_);
    connect(remark_, &QAbstractButton::clicked, this, &GroupInfoSection::editRemark);

    // The request goes straight out as setMuted(); nothing in this section stores the wanted
    // value, and setValues() is what writes a value into the tile. The save row below works the
    // same way.
    mute_ = new GroupSwitchTile(chatGlyph(chat::SettingsGlyph::mute, blue), tileGrey(),
                                QStringLiteral("消息免打扰"), groupMuteBlue(), card);
    mute_->setObjectName(QStringLiteral("muteTile"));
    card->add(mute_);
    connect(mute_, &GroupSwitchTile::changeRequested, this, &GroupInfoSection::setMuted);

    save_ = new GroupSwitchTile(ui::iconPixmap(ui::glyph::save, 18, blue), tileGrey(),
                                QStringLiteral("保存到通讯录"), groupMuteBlue(), card);
    save_->setObjectName(QStringLiteral("saveTile"));
    card->add(save_);
    connect(save_, &GroupSwitchTile::changeRequested, this, &GroupInfoSection::setSavedToContacts);
}

void GroupInfoSection::setValues(const GroupInfoValues& v) {
    // The full id is kept for copyGroupId(), because the label gets only the form shortGroupId()
    // returns. The accessible name below also carries the full id.
    groupId_ = v.groupId;
    const QString announcement =
        v.announcement.isEmpty() ? QStringLiteral("暂无公告") : v.announcement;
    announcementText_->setText(announcement);
    announcement_->setAccessibleName(QStringLiteral("群公告，") + announcement);
    qr_->setVisible(v.qrRowShown);
    // add() returns nullptr for a card's first row, hence the test; here the announcement row
    // comes first, so the divider exists.
    if (qrDivider_) qrDivider_->setVisible(v.qrRowShown);
    groupIdText_->setText(shortGroupId(v.groupId));
    idRow_->setAccessibleName(QStringLiteral("群聊 ID ") + v.groupId);
    nicknameText_->setText(orUnset(v.myNickname));
    nickname_->setAccessibleName(QStringLiteral("我在本群昵称，") + orUnset(v.myNickname));
    remarkText_->setText(orUnset(v.groupRemark));
    remark_->setAccessibleName(QStringLiteral("群备注，") + orUnset(v.groupRemark));
    mute_->setValue(v.muted);
    save_->setValue(v.savedToContacts);
}

void GroupInfoSection::copyGroupId() {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(groupId_);
    showToast(this, QStringLiteral("群聊 ID 已复制"), ui::AppToastType::info);
}

// --- GroupSettingsSection -----------------------------------------------------------------

GroupSettingsSection::GroupSettingsSection(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("GroupSettingsSection"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(secPx(12));
    const QColor blue = groupAccentBlue();
    const QColor orange = groupWarnOrange();

    // The local pointers keep the GroupCard type for add(); manage_ and owner_ refer to the same
    // cards and serve to show and hide them.
    auto* manage = new GroupCard(QStringLiteral("群管理"), this);
    manage->setObjectName(QStringLiteral("manageCard"));
    manage_ = manage;
    joinRequests_ = new GroupActionTile(ui::iconPixmap(ui::glyph::personAdd, 18, blue), tileGrey(),
                                        QStringLiteral("入群申请"), manage);
    joinRequests_->setObjectName(QStringLiteral("joinRequestsRow"));
    badge_ = new GroupCountBadge(joinRequests_);
    badge_->setObjectName(QStringLiteral("pendingBadge"));
    joinRequests_->addTrailing(badge_);
    manage->add(joinRequests_);
    connect(joinRequests_, &QAbstractButton::clicked, this,
            &GroupSettingsSection::openJoinRequests);

    joinMode_ = new GroupActionTile(ui::iconPixmap(ui::glyph::groupAdd, 18, blue), tileGrey(),
                                    QStringLiteral("加群方式"), manage);
    joinMode_->setObjectName(QStringLiteral("joinModeRow"));
    joinModeText_ = valueLabel(joinMode_, QStringLiteral("joinModeText"));
    joinMode_->addTrailing(joinModeText_);
    manage->add(joinMode_);
    connect(joinMode_, &QAbstractButton::clicked, this, &GroupSettingsSection::chooseJoinMode);

    history_ = new GroupSwitchTile(chatGlyph(chat::SettingsGlyph::search, blue), tileGrey(),
                                   QStringLiteral("新成员可查看历史"), blue, manage);
    history_->setObjectName(QStringLiteral("historyTile"));
    manage->add(history_);
    connect(history_, &GroupSwitchTile::changeRequested, this,
            &GroupSettingsSection::setHistoryVisible);

    // Orange marks this switch, the link block and the owner transfer; the other rows of these two
    // cards use the accent blue.
    muteAll_ = new GroupSwitchTile(chatGlyph(chat::SettingsGlyph::mute, orange), tileGrey(),
                                   QStringLiteral("全员禁言"), orange, manage);
    muteAll_->setObjectName(QStringLiteral("muteAllTile"));
    manage->add(muteAll_);
    connect(muteAll_, &GroupSwitchTile::changeRequested, this, &GroupSettingsSection::setMuteAll);

    blockLinks_ = new GroupSwitchTile(groupTextGlyph(QStringLiteral("⛓"), orange, 18), tileGrey(),
                                      QStringLiteral("禁止发送链接"), orange, manage);
    blockLinks_->setObjectName(QStringLiteral("blockLinksTile"));
    manage->add(blockLinks_);
    connect(blockLinks_, &GroupSwitchTile::changeRequested, this,
            &GroupSettingsSection::setBlockLinks);

    addFriendMode_ = new GroupActionTile(ui::iconPixmap(ui::glyph::person, 18, blue), tileGrey(),
                                         QStringLiteral("允许添加好友"), manage);
    addFriendMode_->setObjectName(QStringLiteral("addFriendModeRow"));
    addFriendModeText_ = valueLabel(addFriendMode_, QStringLiteral("addFriendModeText"));
    addFriendMode_->addTrailing(addFriendModeText_);
    manage->add(addFriendMode_);
    connect(addFriendMode_, &QAbstractButton::clicked, this,
            &GroupSettingsSection::chooseAddFriendMode);
    column->addWidget(manage);

    auto* owner = new GroupCard(QStringLiteral("群主操作"), this);
    owner->setObjectName(QStringLiteral("ownerCard"));
    owner_ = owner;
    transfer_ = new GroupActionTile(ui::iconPixmap(ui::glyph::person, 18, orange), tileGrey(),
                                    QStringLiteral("转让群主"), owner);
    transfer_->setObjectName(QStringLiteral("transferRow"));
    owner->add(transfer_);
    connect(transfer_, &QAbstractButton::clicked, this, &GroupSettingsSection::transferOwner);
    // The layout skips hidden widgets, so for a plain member both cards vanish without a gap and
    // the button moves up to the top.
    column->addWidget(owner);

    // One button serves both cases: setValues() changes its text for an owner, but the same
    // quitOrDisband() signal goes out, so the listener has to know which is meant.
    danger_ = new QPushButton(QStringLiteral("退出群聊"), this);
    danger_->setObjectName(QStringLiteral("dangerButton"));
    danger_->setCursor(Qt::PointingHandCursor);
    danger_->setFont(textStyle30().withWeight(600).font());
    danger_->setMinimumHeight(qRound(scaledHeight(48)));
    connect(danger_, &QAbstractButton::clicked, this, &GroupSettingsSection::quitOrDisband);
    column->addWidget(danger_);
    manage_->hide();
    owner_->hide();
    // Runs last because it writes to the rows, the badge and the button built above; it also gives
    // the button its first style sheet.
    setValues({});
}

void GroupSettingsSection::setValues(const GroupSettingsValues& v) {
    // The two flags act separately: an owner passed with isAdmin false sees the owner card without
    // the management card, so both must be set to show both.
    manage_->setVisible(v.isAdmin);
    owner_->setVisible(v.isOwner);
    badge_->setCount(v.pendingJoinCount);
    // An empty badge text leaves the plain row name; a text of "3" gives "入群申请，3条待审核".
    const QString badge = pendingBadgeText(v.pendingJoinCount);
    joinRequests_->setAccessibleName(badge.isEmpty() ? QStringLiteral("入群申请")
                                                     : QStringLiteral("入群申请，") + badge +
                                                           QStringLiteral("条待审核"));
    joinModeText_->setText(v.joinModeLabel);
    joinMode_->setAccessibleName(QStringLiteral("加群方式，") + v.joinModeLabel);
    history_->setValue(v.historyVisible);
    muteAll_->setValue(v.muteAll);
    blockLinks_->setValue(v.blockLinks);
    addFriendModeText_->setText(v.addFriendModeLabel);
    addFriendMode_->setAccessibleName(QStringLiteral("允许添加好友，") + v.addFriendModeLabel);
    danger_->setText(v.isOwner ? QStringLiteral("解散群聊") : QStringLiteral("退出群聊"));
    // Setting a style sheet makes Qt restyle the button, so it is done only when the role changes.
    // The empty test covers the first call: with dangerOwner_ and isOwner both false, the first
    // condition alone would skip it and leave the button unstyled.
    if (dangerOwner_ != v.isOwner || danger_->styleSheet().isEmpty()) {
        dangerOwner_ = v.isOwner;
        const QColor red = groupDangerRed();
        // Alpha counts to 255 here: an owner's button is filled with red at 26, about 10 percent,
        // under a border at 77, about 30 percent. Others get the solid card colour with the same
        // border.
        const QString fill =
            v.isOwner ? QStringLiteral("rgba(239,68,68,26)") : paletteOf(this).card().name();
        danger_->setStyleSheet(
            QStringLiteral("QPushButton{color:%1;background:%2;border:1px solid rgba(239,68,68,77);"
                           "border-radius:12px;}"
                           "QPushButton:focus{border:2px solid %1;}")
                .arg(red.name(), fill));
    }
}

}  // namespace zelvora::groups
