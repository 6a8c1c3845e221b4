#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

namespace zelvora {

// What the register form shows for its current input.
struct RegisterValidation {
    std::optional<QString> usernameError;
    std::optional<QString> passwordError;
    std::optional<QString> confirmError;
    bool canSubmit = false;
    bool operator==(const RegisterValidation&) const = default;
};

RegisterValidation validateRegisterForm(const QString& username, const QString& password,
                                        const QString& confirm, const QString& inviteCode);

// The access code that registers without an invitation. Read from the shared
// settings file ("registration/accessCode"); never logged.
QString registrationAccessCode();

struct RegisterInput {
    QString username;
    QString displayName;
    QString password;
    QString inviteCode;
};

// The body of the register request, in the server's key order.
QJsonObject registerRequestBody(const RegisterInput& input, const QString& accessCode);

}  // namespace zelvora
