/*
 * Holds the rules of the register form apart from its widgets. validateRegisterForm() turns the
 * current input into messages and a submit flag, and registerRequestBody() turns accepted input
 * into the JSON to send. Both trim the account name and invitation code in the same way, so what
 * was checked is what goes out; passwords are taken as typed.
 */
#include "account/register_form.h"

#include <QRegularExpression>
#include <QSettings>

#include "platform/html_tags.h"
#include "platform/preferences.h"

namespace zelvora {
namespace {
bool validAccountName(const QString& name) {
    static const QRegularExpression pattern(QStringLiteral("^[a-zA-Z0-9_]+$"));
    return pattern.match(name).hasMatch();
}
}  // namespace

RegisterValidation validateRegisterForm(const QString& username, const QString& password,
                                        const QString& confirm, const QString& inviteCode) {
    RegisterValidation v;
    const QString name = username.trimmed();
    // An empty field shows no message but still blocks submitting. "ab" is reported as too short,
    // "ab-c" as having a forbidden character, and " abc " passes as "abc".
    if (!name.isEmpty() && name.size() < 3)
        v.usernameError = QStringLiteral("账号名称至少需要 3 个字符");
    else if (name.size() >= 3 && !validAccountName(name))
        v.usernameError = QStringLiteral("账号名称仅允许英文字母、数字和下划线");
    if (!password.isEmpty() && password.size() < 6)
        v.passwordError = QStringLiteral("密码至少需要 6 个字符");
    if (!confirm.isEmpty() && confirm != password)
        v.confirmError = QStringLiteral("两次输入的密码不一致");
    // Repeats the rules instead of testing for absent messages, because untouched fields have
    // none. The agreement tick is not part of this; the page adds it.
    v.canSubmit = name.size() >= 3 && validAccountName(name) && password.size() >= 6 &&
                  confirm == password && !inviteCode.trimmed().isEmpty();
    return v;
}

QString registrationAccessCode() {
    // Kept in the settings file shared by all runs, not in the per-process keys.
    QSettings settings(Preferences::defaultFilePath(), QSettings::IniFormat);
    return settings.value(QStringLiteral("registration/accessCode"), QStringLiteral("Tavu7395"))
        .toString();
}

QJsonObject registerRequestBody(const RegisterInput& input, const QString& accessCode) {
    const QString invite = input.inviteCode.trimmed();
    const QString nickname = input.displayName.trimmed();
    QJsonObject body;
    body.insert(QStringLiteral("username"), stripHtmlTags(input.username.trimmed()));
    body.insert(QStringLiteral("password"), input.password);
    // An invitation equal to the access code is sent as null, any other as text. The empty check
    // keeps an empty invitation from matching an empty code.
    body.insert(QStringLiteral("inviteCode"),
                !accessCode.isEmpty() && invite == accessCode ? QJsonValue() : QJsonValue(invite));
    // A nickname of only spaces counts as not given and is sent as null.
    body.insert(QStringLiteral("displayName"),
                nickname.isEmpty() ? QJsonValue() : QJsonValue(stripHtmlTags(nickname)));
    body.insert(QStringLiteral("avatarUrl"), QJsonValue());
    body.insert(QStringLiteral("gender"), 0);
    body.insert(QStringLiteral("bio"), QJsonValue());
    return body;
}

}  // namespace zelvora
