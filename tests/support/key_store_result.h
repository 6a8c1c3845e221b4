#pragma once

// Key-store results in assertions: a failure shows the store's own text.

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

#include "platform/secure_key_store.h"

namespace zelvora {

template <typename T>
::testing::AssertionResult succeeded(const KeyStoreResult<T>& result) {
    if (result) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "key store: " << result.error().message.toStdString();
}

// Found by argument-dependent lookup when EXPECT_EQ prints a read's result.
inline void PrintTo(const KeyStoreResult<std::optional<QString>>& result, std::ostream* os) {
    if (!result)
        *os << "error(" << result.error().message.toStdString() << ")";
    else if (!*result)
        *os << "absent";
    else
        *os << '"' << (*result)->toStdString() << '"';
}

}  // namespace zelvora
