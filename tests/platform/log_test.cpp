/*
 * Checks that log text hides a token past its first ten characters and is cut at 1000.
 */
#include "platform/log.h"

#include <gtest/gtest.h>

using namespace zelvora;

TEST(LogTest, MasksTokensAndClipsText) {
    struct Case {
        QString token;
        QString masked;
    };
    // A token of ten characters or fewer shows nothing, since its first ten would be all of it.
    const Case cases[] = {
        {QString(), QStringLiteral("...")},
        {QStringLiteral("0123456789"), QStringLiteral("...")},
        {QStringLiteral("0123456789a"), QStringLiteral("0123456789...")},
    };
    for (const auto& c : cases) EXPECT_EQ(maskToken(c.token), c.masked) << c.token.toStdString();
    EXPECT_EQ(clipForLog(QString(1500, QLatin1Char('x'))).size(), 1000);
    EXPECT_EQ(clipForLog(QStringLiteral("short")), QStringLiteral("short"));
}
