// Marking of keywords and the time labels of search results.
#include <gtest/gtest.h>

#include <QDateTime>

#include "chat/search/marked_text_layout.h"
#include "chat/search/search_highlight.h"
#include "chat/search/search_time_labels.h"

using zelvora::chat::highlightMatches;
using zelvora::chat::highlightSearchMatches;
using zelvora::chat::TextPiece;

namespace {

// Turns a local wall-clock time into epoch milliseconds. "Now" and each message time pass through
// it, so expected labels hold in whatever time zone the tests run.
qint64 at(int y, int mo, int d, int h, int mi) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi)).toMSecsSinceEpoch();
}

// Flattens the pieces into one string, so a single comparison checks the text, the marks and where
// the splits fall. An empty list and a lone empty piece both give "", so the empty-content case
// accepts either.
QString pieces(const QList<TextPiece>& list) {
    QStringList out;
    for (const TextPiece& p : list) out << (p.marked ? "[" + p.text + "]" : p.text);
    return out.join('|');
}

}  // namespace

TEST(SearchHighlight, MarksEveryOccurrenceWithTheContentsOwnLetters) {
    struct Case {
        QString content, keyword, expected;
    };
    // Matching ignores case but keeps the content's own letters. In "aaa" with "aa" the match
    // takes positions 0 and 1 and the search goes on at 2, leaving a plain "a". "%" is an ordinary
    // character here, not a wildcard.
    const Case cases[] = {
        {"Hello world, HELLO again, hello", "hello", "[Hello]| world, |[HELLO]| again, |[hello]"},
        {"abcab", "ab", "[ab]|c|[ab]"},
        {"aaa", "aa", "[aa]|a"},  // no overlaps
        {"nothing here", "zebra", "nothing here"},
        {"plain", "", "plain"},
        {"", "x", ""},
        {"转账 100 积分", "积分", "转账 100 |[积分]"},
        {"50% off_now", "%", "50|[%]| off_now"},
        {"MiXeD", "mIxEd", "[MiXeD]"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pieces(highlightMatches(c.content, c.keyword)), c.expected)
            << c.content.toStdString() << " / " << c.keyword.toStdString();
        EXPECT_EQ(highlightSearchMatches(c.content, c.keyword),
                  highlightMatches(c.content, c.keyword));
    }
}

TEST(SearchHighlight, ContentWhoseLowerCaseIsLongerStaysPlain) {
    // U+0130 lower-cases to two code units: positions no longer line up.
    const QString content = QStringLiteral("İstanbul hello");
    // Guards the premise: 14 code units become 15, so "hello" starts at 9 in the content but at 10
    // in its lower-case form. A mark placed by the second index would be one letter off.
    ASSERT_NE(content.toLower().size(), content.size());
    const QList<TextPiece> out = highlightMatches(content, QStringLiteral("hello"));
    ASSERT_EQ(out.size(), 1);
    EXPECT_FALSE(out.first().marked);
    EXPECT_EQ(out.first().text, content);
}

TEST(SearchHighlight, LongMarkedTextIsCutToTwoLinesWithAnEllipsis) {
    zelvora::chat::MarkedTextStyle style;
    style.plainFont.setPixelSize(14);
    style.markedFont = style.plainFont;
    style.markedFont.setWeight(QFont::DemiBold);
    style.maxLines = 2;
    const QString text = QString("word hello ").repeated(60);
    // 660 characters cannot fit two lines of 200 pixels at this font size, so the cut is certain.
    const zelvora::chat::MarkedTextLayout layout(highlightMatches(text, "hello"), style, 200);
    EXPECT_EQ(layout.lineCount(), 2);
    EXPECT_TRUE(layout.elided());
    EXPECT_TRUE(layout.shownText().endsWith(QChar(0x2026)));

    const zelvora::chat::MarkedTextLayout shortOne(highlightMatches("a\nb", "b"), style, 200);
    EXPECT_EQ(shortOne.lineCount(), 1);  // a line break shows as a space
    EXPECT_FALSE(shortOne.elided());
}

TEST(SearchTimeLabels, HistorySearchLabels) {
    const qint64 now = at(2026, 12, 17, 15, 0);
    struct Case {
        qint64 createdAt;
        QString expected;
    };
    // The day decides the form: today shows the time alone, even at 00:00, an earlier day adds
    // month and day, another year adds the year. Hours and minutes are padded, months and days are
    // not.
    const Case cases[] = {
        {at(2026, 12, 17, 9, 5), "09:05"},
        {at(2026, 12, 17, 0, 0), "00:00"},
        {at(2026, 12, 16, 23, 59), "12月16日 23:59"},
        {at(2026, 7, 3, 9, 5), "7月3日 09:05"},
        {at(2023, 7, 3, 9, 5), "2023年7月3日 09:05"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zelvora::chat::searchTimeLabel(c.createdAt, now), c.expected)
            << c.expected.toStdString();
}

TEST(SearchTimeLabels, GlobalSearchLabels) {
    const qint64 now = at(2026, 12, 17, 15, 0);
    const qint64 midnight = at(2026, 12, 17, 0, 0);
    struct Case {
        qint64 createdAt;
        QString expected;
    };
    // A zero time gives no label. The boundaries are calendar days, not spans of 24 hours: one
    // millisecond before midnight is already yesterday, and yesterday reaches back to its own
    // midnight, with the millisecond before that falling on 12/15.
    const Case cases[] = {
        {0, ""},
        {at(2026, 12, 17, 9, 5), "09:05"},
        {midnight, "00:00"},
        {midnight - 1, "昨天"},
        {midnight - 24LL * 3600 * 1000, "昨天"},
        {midnight - 24LL * 3600 * 1000 - 1, "12/15"},
        {at(2026, 3, 3, 10, 0), "3/3"},
        {at(2024, 3, 3, 10, 0), "3/3"},  // no year
        {at(2026, 11, 5, 10, 0), "11/5"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zelvora::chat::searchHitTimeLabel(c.createdAt, now), c.expected) << c.createdAt;
}
