// Enter in the composer: what sends, what breaks the line, what is left to
// an input method, and the length counter near the cap.

#include <QLabel>

#include "chat/composer/composer_keys.h"
#include "page_fixture.h"

namespace zelvora::test {
namespace {

// The rule for Enter is checked at two levels. A table first calls handleComposerKey on its own,
// with no page, and compares verdicts. The page tests then send real key events to the input and
// read two results side by side: how many times the composer emitted sendRequested, and what text
// is left, since a Return that does not send must not slip in a line break either. The last test
// drives the length counter by setting whole texts around the cap.
TEST(ComposerKeyTest, OnlyAPlainReturnWithSendableTextSends) {
    using chat::KeyVerdict;
    struct Case {
        const char* name;
        chat::ComposerKey key;
        KeyVerdict verdict;
    };
    const QString hi = QStringLiteral("hi");
    // In the "repeat" row only the first flag differs from "return", and in "composing" only the
    // fourth field, so a failure points at one condition. Ignored leaves the key to the input,
    // which may break the line; handled consumes it without sending, as for blank text and for 501
    // characters.
    const QList<Case> cases{
        {"return", {true, Qt::Key_Return, Qt::NoModifier, false, hi}, KeyVerdict::send},
        {"ctrl+return", {true, Qt::Key_Return, Qt::ControlModifier, false, hi}, KeyVerdict::send},
        {"shift+return", {true, Qt::Key_Return, Qt::ShiftModifier, false, hi}, KeyVerdict::ignored},
        {"keypad enter", {true, Qt::Key_Enter, Qt::KeypadModifier, false, hi}, KeyVerdict::ignored},
        {"repeat", {false, Qt::Key_Return, Qt::NoModifier, false, hi}, KeyVerdict::ignored},
        {"composing", {true, Qt::Key_Return, Qt::NoModifier, true, hi}, KeyVerdict::ignored},
        {"blank",
         {true, Qt::Key_Return, Qt::NoModifier, false, QStringLiteral(" \n\t ")},
         KeyVerdict::handled},
        {"501",
         {true, Qt::Key_Return, Qt::NoModifier, false, QString(501, QLatin1Char('x'))},
         KeyVerdict::handled},
        {"500",
         {true, Qt::Key_Return, Qt::NoModifier, false, QString(500, QLatin1Char('x'))},
         KeyVerdict::send},
        {"other key", {true, Qt::Key_A, Qt::NoModifier, false, hi}, KeyVerdict::ignored},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(chat::handleComposerKey(c.key), c.verdict);
    }
}

class KeysPageTest : public PageFixture {
protected:
    void SetUp() override {
        PageFixture::SetUp();
        connectQuietly();
        openPage(directMap());
        // The page must be open by now, because composer() dereferences it.
        sends = std::make_unique<QSignalSpy>(&composer(), &chat::ChatComposer::sendRequested);
    }
    void TearDown() override {
        // The spy goes while the composer it watches still exists; the base TearDown deletes the
        // page.
        sends.reset();
        PageFixture::TearDown();
    }
    std::unique_ptr<QSignalSpy> sends;
};

TEST_F(KeysPageTest, ReturnSendsAndTheOtherEntersBreakTheLine) {
    type(QStringLiteral("hello"));
    press(Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(input().toPlainText(), QStringLiteral("hello\n"));
    press(Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(input().toPlainText(), QStringLiteral("hello\n\n"));
    EXPECT_EQ(sends->count(), 0);
    press(Qt::Key_Return);
    EXPECT_EQ(sends->count(), 1);
    // Sending inserted no line break of its own.
    EXPECT_FALSE(input().toPlainText().endsWith(QStringLiteral("\n\n\n")));
}

TEST_F(KeysPageTest, ReturnWhileAnInputMethodComposesIsLeftToIt) {
    input().setFocus();
    compose(QStringLiteral("ni'hao"));
    EXPECT_TRUE(input().composing());
    press(Qt::Key_Return);
    EXPECT_EQ(sends->count(), 0);
    // The commit ends the composition, so the same Return that counted 0 above now counts 1.
    commit(QStringLiteral("你好"));
    EXPECT_FALSE(input().composing());
    EXPECT_TRUE(input().toPlainText().contains(QStringLiteral("你好")));
    press(Qt::Key_Return);
    EXPECT_EQ(sends->count(), 1);
}

TEST_F(KeysPageTest, BlankOrTooLongTextIsNeitherSentNorBroken) {
    // The second argument is the caret. Here 5 is the end of the text: three spaces, a line break
    // and a space. A Return that reached the input would add a second break there.
    input().setWholeValue(QStringLiteral("   \n "), 5);
    press(Qt::Key_Return);
    EXPECT_EQ(sends->count(), 0);
    EXPECT_EQ(input().toPlainText(), QStringLiteral("   \n "));

    input().setWholeValue(QString(501, QLatin1Char('x')), 501);
    press(Qt::Key_Return);
    EXPECT_EQ(sends->count(), 0);
    EXPECT_EQ(input().toPlainText().size(), 501);
}

TEST_F(KeysPageTest, TheCounterShowsFrom450AndTurnsRedAbove500) {
    struct Case {
        int length;
        bool shown;
        QString text;
        bool red;
    };
    const QList<Case> cases{{449, false, {}, false},
                            {450, true, QStringLiteral("450/500"), false},
                            {500, true, QStringLiteral("500/500"), false},
                            {501, true, QStringLiteral("501/500"), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        input().setWholeValue(QString(c.length, QLatin1Char('y')), c.length);
        QLabel* counter = composer().counter();
        // isHidden() reads the label's own state, whether or not its parents are on screen. At 449
        // the text and colour are not looked at.
        EXPECT_EQ(!counter->isHidden(), c.shown);
        if (!c.shown) continue;
        EXPECT_EQ(counter->text(), c.text);
        EXPECT_EQ(counter->styleSheet().contains(QStringLiteral("#EF4444")), c.red);
    }
}

}  // namespace
}  // namespace zelvora::test
