#include "contacts/contact_links.h"

#include "ui/widgets/titled_placeholder.h"

namespace zelvora::contacts {
namespace {

QWidget* contactPlaceholder(const QString& title, const QString& objectName,
                            const QJsonObject& user) {
    auto* page = new ui::TitledPlaceholder(title);
    page->setObjectName(objectName);
    QString name = user.value(QStringLiteral("name")).toString();
    if (name.isEmpty()) name = user.value(QStringLiteral("displayName")).toString();
    if (name.isEmpty()) name = user.value(QStringLiteral("username")).toString();
    page->setSubtitle(name);
    return page;
}

}  // namespace

ContactPageLinks& contactPageLinks() {
    static ContactPageLinks links;
    return links;
}

QWidget* createUserHomePage(const QJsonObject& user, bool embedded) {
    if (contactPageLinks().userHome) return contactPageLinks().userHome(user, embedded);
    return contactPlaceholder(QStringLiteral("用户主页"), QStringLiteral("UserHomePage"), user);
}

QWidget* createUserProfilePage(const QJsonObject& user) {
    if (contactPageLinks().userProfile) return contactPageLinks().userProfile(user);
    return contactPlaceholder(QStringLiteral("用户资料"), QStringLiteral("UserProfilePage"), user);
}

QWidget* createMyQrCodePage(bool wide) {
    if (contactPageLinks().myQrCode) return contactPageLinks().myQrCode(wide);
    return contactPlaceholder(QStringLiteral("我的二维码"), QStringLiteral("MyQrCodePage"), {});
}

QWidget* createGroupInvitationPage(const QString& code) {
    if (contactPageLinks().groupInvitation) return contactPageLinks().groupInvitation(code);
    auto* page = new ui::TitledPlaceholder(QStringLiteral("群聊详情"));
    page->setObjectName(QStringLiteral("GroupInvitationPage"));
    page->setSubtitle(code);
    return page;
}

}  // namespace zelvora::contacts
