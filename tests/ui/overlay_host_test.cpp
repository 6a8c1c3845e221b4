#include "ui/overlay_host.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QPushButton>

#include "support/async.h"

using namespace zelvora;

TEST(OverlayHostTest, StaysOnTopAndOnlyTakesInputWhereEntriesLie) {
    QWidget window;
    window.resize(800, 600);
    auto* host = new OverlayHost(&window);
    auto* button = new QPushButton("below", &window);  // a page added later
    button->setGeometry(10, 300, 100, 40);
    window.show();
    EXPECT_TRUE(host->isHidden());  // nothing to show yet

    auto* entry = new QWidget;
    entry->setGeometry(300, 10, 200, 40);
    host->insert(entry);
    EXPECT_TRUE(host->isVisible());
    EXPECT_EQ(host->geometry(), window.rect());
    // The page below stays reachable around the entry; the entry is on top.
    EXPECT_EQ(window.childAt(20, 310), button);
    EXPECT_EQ(window.childAt(310, 20), entry);

    auto* barrier = new QWidget;
    barrier->setGeometry(200, 200, 100, 100);
    host->insert(barrier, true);
    EXPECT_EQ(window.childAt(20, 310), host);  // a modal entry covers the window
    delete barrier;                            // deleted by its owner: the barrier goes with it
    EXPECT_EQ(window.childAt(20, 310), button);

    window.resize(1000, 700);
    EXPECT_EQ(host->geometry(), window.rect());
    host->remove(entry);
    EXPECT_EQ(host->entryCount(), 0);
    EXPECT_TRUE(host->isHidden());
}

TEST(OverlayHostTest, ContextsFindTheRootOverlay) {
    QWidget main;
    auto* root = new OverlayHost(&main);
    QWidget dialog;  // another top-level window
    auto* inside = new QWidget(&dialog);
    EXPECT_NE(OverlayHost::of(inside), root);  // without a root: its own window's
    EXPECT_EQ(OverlayHost::of(inside), OverlayHost::of(inside));
    OverlayHost::setRoot(root);
    EXPECT_EQ(OverlayHost::of(inside), root);
    OverlayHost::setRoot(nullptr);
}
