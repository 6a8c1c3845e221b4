#pragma once

#include <QString>
#include <stdexcept>

namespace zelvora {

// Failure of the local store: a failed open, a refused file, or an error of a
// statement. Thrown from the co_await of a DatabaseService task.
class DatabaseError : public std::runtime_error {
public:
    explicit DatabaseError(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    QString message() const { return message_; }

private:
    QString message_;
};

}  // namespace zelvora
