#pragma once

#include <QMetaEnum>
#include <QString>
#include <type_traits>

namespace zelvora {

// Value names ("active") and text forms ("CallState.active") of the
// program's own enumerations, read from their meta-object: each is declared
// with Q_ENUM_NS in its subsystem's namespace. A value whose name is a C++
// keyword is declared with a trailing "_" ("private_"), which its name drops.

template <typename E>
[[nodiscard]] QString enumName(E value) {
    static_assert(std::is_enum_v<E>);
    QString name =
        QString::fromLatin1(QMetaEnum::fromType<E>().valueToKey(static_cast<int>(value)));
    if (name.endsWith(QLatin1Char('_'))) name.chop(1);
    return name;
}

template <typename E>
[[nodiscard]] QString enumText(E value) {
    return QString::fromLatin1(QMetaEnum::fromType<E>().name()) + QLatin1Char('.') +
           enumName(value);
}

// 0-based declaration position.
template <typename E>
[[nodiscard]] constexpr int enumPosition(E value) {
    static_assert(std::is_enum_v<E>);
    return static_cast<int>(value);
}

}  // namespace zelvora
