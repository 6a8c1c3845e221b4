/*
 * Each row pairs what the enum helpers return for a value with the literals a test expects, so one
 * plain loop can check rows built from different enum types.
 */
#pragma once

// Checks the text form and position of own enumerations against literals.

#include <gtest/gtest.h>

#include <QString>
#include <initializer_list>

#include "platform/enum_text.h"

namespace zelvora::test {

struct EnumCase {
    QString text;
    int position;
    QString expectedText;
    int expectedPosition;
};

template <class E>
EnumCase enumCase(E value, const char* expectedText, int expectedPosition) {
    return {enumText(value), enumPosition(value), QString::fromLatin1(expectedText),
            expectedPosition};
}

inline void expectEnumCases(std::initializer_list<EnumCase> cases) {
    for (const EnumCase& c : cases) {
        EXPECT_EQ(c.text, c.expectedText);
        // Names the row, as two differing numbers alone would not.
        EXPECT_EQ(c.position, c.expectedPosition) << c.expectedText.toStdString();
    }
}

}  // namespace zelvora::test
