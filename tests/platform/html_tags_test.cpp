/*
 * Checks that removing tags keeps the text between them and leaves a "<" before a space or digit
 * alone, as in "1 < 2 > 0".
 */
#include "platform/html_tags.h"

#include <gtest/gtest.h>

using namespace zelvora;

TEST(HtmlTagsTest, StripHtmlTagsRemovesOnlyTags) {
    const struct {
        QString in, out;
    } cases[] = {
        {"<b>Bob</b>", "Bob"},
        {"a <i class=\"x\">b</i> c", "a b c"},
        {"<br/>line", "line"},
        {"1 < 2 > 0", "1 < 2 > 0"},
        {"<3 you", "<3 you"},
        {"  keep  ", "  keep  "},
        {"<script>alert(1)</script>", "alert(1)"},
    };
    for (const auto& c : cases) EXPECT_EQ(stripHtmlTags(c.in), c.out) << c.in.toStdString();
}
