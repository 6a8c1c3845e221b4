// What the page writes into the input: pasted text within the cap, emoji at
// the selection, a picked mention in place of the typed query.

#include <QClipboard>

#include "chat/composer/composer_input.h"
#include "chat/page/text_insertion.h"
#include "page_fixture.h"

namespace zelvora::test {
namespace {

// Checks text insertion at three levels: pure functions that take a text and a range and return
// the new text with its caret, the ComposerInput seen through the InputController interface, and
// the opened page with its clipboard keys. Positions and the cap count UTF-16 units, so one emoji
// may take two. A paste that cannot add anything gives no edit at all instead of an unchanged
// text.
const QString k600 = QString(600, QLatin1Char('a'));
// Exactly at the cap, and of another letter than k600, so kept text can be told from pasted text.
const QString k500 = QString(500, QLatin1Char('b'));

TEST(TextInsertionTest, PasteStaysWithinTheCap) {
    struct Case {
        const char* name;
        QString text;
        int start, end;
        QString pasted;
        std::optional<QString> result;
        int caret;
    };
    const QString ab = QStringLiteral("ab");
    // In the selection case 3 of the 500 units are selected, so 497 stay and 3 are free: "xyzw" is
    // cut to "xyz" and the caret lands at 0 + 3. A start of -1 means the end of the text whatever
    // the other end says, and reversed ends are put in order. In the last case 497 units leave
    // room for 3; one emoji takes 2, and the single unit left would split the second, so the
    // result stops at 499.
    const QList<Case> cases{
        {"600 into empty keeps 500", {}, 0, 0, k600, QString(500, QLatin1Char('a')), 500},
        {"into 500 does nothing", k500, 500, 500, QStringLiteral("x"), std::nullopt, 0},
        {"a selection counts as free", k500, 0, 3, QStringLiteral("xyzw"),
         QStringLiteral("xyz") + k500.mid(3), 3},
        {"reversed selection", ab, 2, 0, QStringLiteral("Z"), QStringLiteral("Z"), 1},
        {"no selection is the end", ab, -1, 1, QStringLiteral("c"), QStringLiteral("abc"), 3},
        {"empty paste does nothing", ab, 1, 1, QString(), std::nullopt, 0},
        // A cut never leaves half an emoji behind.
        {"cut before a surrogate pair", QString(499, QLatin1Char('q')), 499, 499,
         QStringLiteral("😀"), std::nullopt, 0},
        {"cut keeps whole pairs", QString(497, QLatin1Char('q')), 497, 497, QStringLiteral("😀😀"),
         QString(497, QLatin1Char('q')) + QStringLiteral("😀"), 499},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto edit = chat::insertPastedAt(c.text, c.start, c.end, c.pasted, 500);
        // Fatal on purpose: the lines below dereference both optionals. A case without an edit is
        // done after this, so its caret value is not compared.
        ASSERT_EQ(edit.has_value(), c.result.has_value());
        if (!edit) continue;
        EXPECT_EQ(edit->text, *c.result);
        EXPECT_EQ(edit->caret, c.caret);
        EXPECT_LE(edit->text.size(), 500);
    }
}

TEST(TextInsertionTest, EmojiReplacesTheSelectionWithoutACap) {
    // Units 1 to 4 are "ell", so "h" and "o" stay, and the caret is 1 plus the emoji's 2 units.
    EXPECT_EQ(chat::insertEmojiAt(QStringLiteral("hello"), 1, 4, QStringLiteral("😀")),
              (chat::TextEdit{QStringLiteral("h😀o"), 3}));
    EXPECT_EQ(chat::insertEmojiAt(QStringLiteral("hi"), -1, -1, QStringLiteral("❤️")),
              (chat::TextEdit{QStringLiteral("hi❤️"), 4}));
    // Emoji may pass the 500 that limits a paste: 500 + 2.
    EXPECT_EQ(chat::insertEmojiAt(k500, 500, 500, QStringLiteral("😀")).text.size(), 502);
}

TEST(TextInsertionTest, MentionReplacesTheTypedQueryAndKeepsWhatFollows) {
    // "hi @Al|ice later": the caret sits after "Al".
    const QString text = QStringLiteral("hi @Al later");
    // The range runs from the "@" at 3 to the caret at 6. "@Alice " brings its own space and the
    // one before "later" is kept, hence two in the result. The caret is 3, plus 5 letters, plus 2
    // for the "@" and the space.
    const auto edit = chat::applyMentionAt(text, 3, 6, QStringLiteral("Alice"));
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->text, QStringLiteral("hi @Alice  later"));
    EXPECT_EQ(edit->caret, 3 + 5 + 2);
    // A caret before the "@" does not repeat text.
    EXPECT_EQ(chat::applyMentionAt(QStringLiteral("ab@"), 2, 0, QStringLiteral("B"))->text,
              QStringLiteral("ab@B "));
    // The caret at 1 is still in front of the "@". The sign is replaced all the same, and the "b"
    // after it is kept.
    EXPECT_EQ(chat::applyMentionAt(QStringLiteral("a@b"), 1, 1, QStringLiteral("B"))->text,
              QStringLiteral("a@B b"));
    // An "@" position beyond the two characters gives no edit.
    EXPECT_FALSE(chat::applyMentionAt(QStringLiteral("ab"), 5, 2, QStringLiteral("B")));
}

// The message state edits the composer only through its InputController view.
TEST(ComposerInputTest, TheMessageStatesViewReadsAndEditsTheRealInput) {
    chat::ComposerInput input;
    input.setWholeValue(QStringLiteral("hello world"), 0);
    QTextCursor c = input.textCursor();
    c.setPosition(11);
    // The anchor is at 11 and the caret at 6; the view still has to report the smaller position as
    // the start.
    c.setPosition(6, QTextCursor::KeepAnchor);  // selected backwards
    input.setTextCursor(c);
    messaging::InputController& view = input;
    EXPECT_EQ(view.text(), QStringLiteral("hello world"));
    EXPECT_EQ(view.selectionStart(), 6);
    EXPECT_EQ(view.selectionEnd(), 11);

    view.replaceRange(6, 11, QStringLiteral("@鲍勃 "));
    EXPECT_EQ(input.toPlainText(), QStringLiteral("hello @鲍勃 "));
    // 6 units of "hello " plus 4 of the mention.
    EXPECT_EQ(input.textCursor().position(), 10);
    EXPECT_FALSE(input.textCursor().hasSelection());

    view.clearText();
    EXPECT_TRUE(input.toPlainText().isEmpty());
    EXPECT_EQ(view.selectionStart(), 0);
    EXPECT_EQ(view.selectionEnd(), 0);
}

class InsertionPageTest : public PageFixture {};

TEST_F(InsertionPageTest, PastedTextAndEmojiGoWhereTheSelectionIs) {
    connectQuietly();
    openPage(directMap());
    page->insertPastedText(k600);
    EXPECT_EQ(input().toPlainText(), QString(500, QLatin1Char('a')));
    // The text is already full, so this paste is dropped whole.
    page->insertPastedText(QStringLiteral("more"));
    EXPECT_EQ(input().toPlainText().size(), 500);

    input().setWholeValue(QStringLiteral("你好世界"), 0);
    QTextCursor c = input().textCursor();
    c.setPosition(2);
    // Selects the last two characters; the emoji is two units long as well, so the caret ends at 4
    // again.
    c.setPosition(4, QTextCursor::KeepAnchor);
    input().setTextCursor(c);
    page->insertEmojiAtSelection(QStringLiteral("😂"));
    EXPECT_EQ(input().toPlainText(), QStringLiteral("你好😂"));
    EXPECT_EQ(input().textCursor().position(), 4);
    EXPECT_FALSE(input().textCursor().hasSelection());
}

TEST_F(InsertionPageTest, ThePasteKeysGoToThePasteFlowNotTheInput) {
    connectQuietly();
    openPage(directMap());
    QApplication::clipboard()->setText(QStringLiteral("剪贴板里的字"));
    input().setFocus();
    press(Qt::Key_V, Qt::ControlModifier);
    // The paste flow inserts clipboard text through insertPastedText.
    ASSERT_TRUE(waitUntil([&] { return input().toPlainText() == QStringLiteral("剪贴板里的字"); }));
    // The wait above matters: the second paste goes in at the caret the first one left, which
    // doubles the text.
    press(Qt::Key_V, Qt::MetaModifier);
    ASSERT_TRUE(waitUntil(
        [&] { return input().toPlainText() == QStringLiteral("剪贴板里的字剪贴板里的字"); }));
    // The input's own paste (context menu) goes the same way.
    input().setWholeValue(QString(499, QLatin1Char('x')), 499);
    // One unit is free and the clipboard still holds six characters, so a length of exactly 500
    // shows that the cap was applied here too.
    input().paste();
    ASSERT_TRUE(waitUntil([&] { return input().toPlainText().size() == 500; }));
}

}  // namespace
}  // namespace zelvora::test
