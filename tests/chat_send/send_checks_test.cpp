#include "messaging/send_checks.h"

#include <gtest/gtest.h>

#include "platform/html_tags.h"

using namespace zelvora::messaging;

TEST(SendChecks, LinkAndTagPatternsWithMessageWhiteSpace) {
    const QList<std::pair<QString, bool>> links{
        {QStringLiteral("http://\u00A0x"), false},  // no-break space ends the address
        {QStringLiteral("www.\u3000x"), false},     // so does the ideographic space
        {QStringLiteral("见\u00A0abc.net"), true}, {QStringLiteral("abc.Net。"), true},
        {QStringLiteral("abc.network"), false},  // \b is ASCII: "net" must end a word
        {QStringLiteral("中文.com"), true},        {QStringLiteral("v1.2 and 3.14"), false},
        {QStringLiteral("HTTPS://A"), true},
    };
    for (const auto& [text, isLink] : links)
        EXPECT_EQ(linkPattern().match(text).hasMatch(), isLink) << text.toStdString();
    const QList<std::pair<QString, bool>> tags{
        {QStringLiteral("a<3"), false},  {QStringLiteral("x < y > z"), false},
        {QStringLiteral("<b>"), true},   {QStringLiteral("</div>"), true},
        {QStringLiteral("<br/>"), true}, {QStringLiteral("<1a>"), false},
        {QStringLiteral("< b>"), false}, {QStringLiteral("text <img src=x> more"), true},
    };
    for (const auto& [text, isTag] : tags)
        EXPECT_EQ(zelvora::htmlTagPattern().match(text).hasMatch(), isTag) << text.toStdString();
}
