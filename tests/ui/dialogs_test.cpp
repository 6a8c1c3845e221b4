/*
 * Takes confirmDialog through confirm, cancel and the loss of its parent. Each answer arrives
 * through a continuation that fills an optional, and waitUntil waits for it.
 */
#include "ui/dialogs.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "support/async.h"

using namespace zelvora;

TEST(DialogsTest, ConfirmAnsweredWithoutNestedLoop) {
    QWidget window;
    window.show();
    std::optional<bool> answer;
    auto task = confirmDialog(&window, QStringLiteral("删除"), QStringLiteral("确定删除吗？"))
                    .then([&](bool ok) { answer = ok; });
    // open() returned at once: the caller is not blocked.
    ASSERT_NE(activeDialog(), nullptr);
    // Tests that the optional is still empty, not that the answer was no.
    EXPECT_FALSE(answer);
    EXPECT_EQ(activeDialog()->findChild<QLabel*>("message")->text(),
              QStringLiteral("确定删除吗？"));
    activeDialog()->findChild<QPushButton*>("confirm")->click();
    ASSERT_TRUE(zelvora::test::waitUntil([&] { return answer.has_value(); }));
    EXPECT_TRUE(*answer);

    // Without the reset, the next wait would end at once on the first dialog's answer.
    answer.reset();
    auto task2 = confirmDialog(&window, QString(), QStringLiteral("再来一次")).then([&](bool ok) {
        answer = ok;
    });
    activeDialog()->findChild<QPushButton*>("cancel")->click();
    ASSERT_TRUE(zelvora::test::waitUntil([&] { return answer.has_value(); }));
    EXPECT_FALSE(*answer);
}

TEST(DialogsTest, DialogDestroyedWithItsParentCountsAsRejected) {
    auto* window = new QWidget;
    window->show();
    std::optional<bool> answer;
    auto task =
        confirmDialog(window, QStringLiteral("标题"), QStringLiteral("内容")).then([&](bool ok) {
            answer = ok;
        });
    // The window is on the heap so that it can be destroyed while its dialog is open; the waiting
    // continuation must still run, with false.
    delete window;
    ASSERT_TRUE(zelvora::test::waitUntil([&] { return answer.has_value(); }));
    EXPECT_FALSE(*answer);
}
