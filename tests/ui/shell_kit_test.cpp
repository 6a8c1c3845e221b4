// The kit parts the home shell brought: the image loader, modal layers and
// sheets (with their extents), the chat-page seam, the popover menu and the hover rows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QSet>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QVBoxLayout>

#include "platform/missing_link.h"
#include "support/async.h"
#include "ui/alert_dialog.h"
#include "ui/chat_page_factory.h"
#include "ui/icons/icon_set.h"
#include "ui/modal_layer.h"
#include "ui/navigator.h"
#include "ui/network_image_loader.h"
#include "ui/presentation.h"
#include "ui/tokens.h"
#include "ui/widgets/device_row.h"
#include "ui/widgets/popover_menu.h"
#include "ui/widgets/viewer_controls.h"

using namespace zelvora;
using namespace zelvora::ui;
using zelvora::test::await;
using zelvora::test::pump;
using zelvora::test::waitUntil;

namespace {

// A tiny HTTP server: one PNG under every path but "/missing", counting requests.
class ImageServer : public QObject {
public:
    // Encodes the 40x20 picture once and listens on port 0, which lets the system pick a free
    // port, so runs side by side do not collide.
    ImageServer() {
        QImage img(40, 20, QImage::Format_RGB32);
        img.fill(Qt::red);
        QBuffer buf(&png);
        buf.open(QIODevice::WriteOnly);
        img.save(&buf, "PNG");
        server.listen(QHostAddress::LocalHost, 0);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal can stand for several waiting sockets, so the queue is
            // emptied each time.
            while (QTcpSocket* s = server.nextPendingConnection()) {
                // The socket is also the context object, so the handler goes away with it.
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    const QByteArray req = s->readAll();
                    // "GET /a.png HTTP/1.1" split at spaces has the path at index 1; value() gives
                    // an empty array instead of failing when there is no such part.
                    const QByteArray path = req.split(' ').value(1);
                    ++requests[QString::fromLatin1(path)];
                    const bool missing = path == "/missing";
                    const QByteArray body = missing ? QByteArray("no") : png;
                    s->write((missing ? "HTTP/1.1 404 Not Found\r\n" : "HTTP/1.1 200 OK\r\n") +
                             QByteArray("Content-Type: image/png\r\nContent-Length: ") +
                             QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" +
                             body);
                    // Closes only after the pending bytes have been written, so the answer is not
                    // cut off.
                    s->disconnectFromHost();
                });
            }
        });
    }
    QString url(const QString& path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(server.serverPort()).arg(path);
    }
    QTcpServer server;
    QByteArray png;
    // Requests by path, counted on arrival and including "/missing". The loader tests read it to
    // tell a fetch from an answer out of memory.
    QHash<QString, int> requests;
};

// Gives each test a shown 1000x800 window to put layers on. The exact rectangles expected further
// down are worked out from that size.
class KitTest : public ::testing::Test {
protected:
    void SetUp() override {
        // This switch is static and outlasts the test. The route test that turns animations on has
        // to turn them off again at its end.
        Navigator::setAnimationsEnabled(false);
        // Design size and window size are equal, so the tests can compare plain unscaled pixels.
        ScreenScale::instance().setDesignSize({1200, 800});
        ScreenScale::instance().setWindowSize({1200, 800});
        window = new QWidget;
        window->resize(1000, 800);
        window->show();
        // QApplication::focusWidget() is null without an active window, and the focus checks
        // depend on it.
        QApplication::setActiveWindow(window);
    }
    void TearDown() override {
        delete window;
        // No event loop runs between tests, so objects waiting on deleteLater are deleted here. It
        // comes after the window, whose destruction may queue more of them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The delete alert over the window; `answer` is set once it closes.
    QCoro::Task<void> askDelete(std::optional<bool>& answer, bool destructive) {
        // The answer is written through a reference, so the caller's variable has to outlive the
        // alert. An empty optional means still open, which keeps it apart from false for cancel.
        answer = co_await showAlert(window, QStringLiteral("删除消息"), QStringLiteral("确定吗？"),
                                    QStringLiteral("取消"), QStringLiteral("删除"), destructive);
    }
    QWidget* window = nullptr;
};

// Reports a fixed size hint, so where a layer puts its content can be worked out by hand.
class Sized : public QWidget {
public:
    explicit Sized(QSize s) : s_(s) {}
    QSize sizeHint() const override { return s_; }

private:
    QSize s_;
};

}  // namespace

TEST(NetworkImageLoaderTest, OneRequestPerAddressAndPicturesAtDisplaySize) {
    ImageServer http;
    NetworkImageLoader loader;
    QObject receiver;
    // `failed` starts as a real 1x1 picture, so it is null later only if a callback made it so.
    QPixmap small, large, failed(1, 1);
    int calls = 0;
    const QString url = http.url("/a.png");
    loader.load(url, QSize(10, 10), 1.0, &receiver, [&](const QPixmap& pm) {
        small = pm;
        ++calls;
    });
    // The same address in another size while the first request is still running. Both callers
    // share the one download, and each gets its own rendering.
    loader.load(url, QSize(30, 20), 2.0, &receiver, [&](const QPixmap& pm) {
        large = pm;
        ++calls;
    });
    EXPECT_EQ(loader.inFlight(), 1);
    ASSERT_TRUE(waitUntil([&] { return calls == 2; }));
    EXPECT_EQ(http.requests.value("/a.png"), 1);
    // The 40x20 source is scaled to 20x10 to cover the square, then cut to 10x10.
    EXPECT_EQ(small.size(), QSize(10, 10));  // covered and cropped
    // A 30x20 picture at ratio 2 holds 60x40 device pixels.
    EXPECT_EQ(large.size(), QSize(60, 40));
    EXPECT_DOUBLE_EQ(large.devicePixelRatio(), 2.0);
    EXPECT_EQ(QColor(small.toImage().pixel(5, 5)).rgb(), QColor(Qt::red).rgb());

    // From memory, at once, without asking again.
    EXPECT_FALSE(loader.cached(url, QSize(10, 10)).isNull());
    bool immediate = false;
    // The callback runs inside load() when the picture is in memory, so the flag can be read
    // without waiting.
    loader.load(url, QSize(10, 10), 1.0, &receiver,
                [&](const QPixmap& pm) { immediate = !pm.isNull(); });
    EXPECT_TRUE(immediate);
    EXPECT_EQ(http.requests.value("/a.png"), 1);

    // Failures give a null picture; other schemes are not fetched.
    bool done = false;
    loader.load(http.url("/missing"), QSize(10, 10), 1.0, &receiver, [&](const QPixmap& pm) {
        failed = pm;
        done = true;
    });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_TRUE(failed.isNull());
    done = false;
    // The callback still comes for a scheme that is not fetched, with a null picture, so a caller
    // waiting for it is not left hanging.
    loader.load("file:///etc/hostname", QSize(10, 10), 1.0, &receiver, [&](const QPixmap& pm) {
        failed = pm;
        done = true;
    });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_TRUE(failed.isNull());

    // A receiver gone before the answer hears nothing.
    auto* gone = new QObject;
    bool called = false;
    loader.load(http.url("/b.png"), QSize(10, 10), 1.0, gone,
                [&](const QPixmap&) { called = true; });
    // No events have run since load(), so the receiver is gone before an answer can arrive.
    delete gone;
    // The server still sees the request. Waiting for it first makes the pause below cover the
    // answer's way back, not just the time before the request.
    ASSERT_TRUE(waitUntil([&] { return http.requests.value("/b.png") == 1; }));
    pump(100);
    EXPECT_FALSE(called);
}

TEST_F(KitTest, ModalDialogDismissRules) {
    // One row per kind of dialog: whether it may be dismissed, then whether a tap outside and
    // Escape are expected to close it.
    struct Case {
        bool dismissible;
        bool closesByBarrier;
        bool closesByEscape;
    } cases[] = {{true, true, true}, {false, false, false}};
    for (const Case& c : cases) {
        // A valid marker value, so the invalid QVariant that a dismissal returns can be told from
        // a result that was not written yet.
        QVariant result(QStringLiteral("pending"));
        bool finished = false;
        // A coroutine lambda reads its captures from the closure, so `run` and the variables it
        // refers to must live until it finishes. The end of the loop body makes sure of that.
        auto run = [&]() -> QCoro::Task<void> {
            result = co_await showModalDialog(window, new Sized(QSize(200, 100)), c.dismissible);
            finished = true;
        };
        // Runs up to its first suspension, so the layer is already on top when the call returns.
        run();
        ModalLayer* layer = ModalLayer::top();
        ASSERT_NE(layer, nullptr);
        EXPECT_EQ(layer->geometry(), window->rect());
        // Centred in 1000x800: (1000 - 200) / 2 = 400 and (800 - 100) / 2 = 350.
        EXPECT_EQ(layer->content()->geometry(), QRect(400, 350, 200, 100));
        // A tap on the content is not a tap outside.
        QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(500, 400));
        EXPECT_FALSE(finished);
        QTest::keyClick(layer, Qt::Key_Escape);
        // The awaiting coroutine may resume only through the event loop, so `finished` is read
        // after a short pump.
        pump(10);
        EXPECT_EQ(finished, c.closesByEscape);
        if (!finished) {
            QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(5, 5));
            pump(10);
            EXPECT_EQ(finished, c.closesByBarrier);
        }
        // A dialog that may not be dismissed is still open here and closes only from code, which
        // also carries a value back to the awaiting caller.
        if (!finished) {
            layer->close(QStringLiteral("done"));
            ASSERT_TRUE(waitUntil([&] { return finished; }));
            EXPECT_EQ(result.toString(), "done");
        } else {
            EXPECT_FALSE(result.isValid());
        }
        EXPECT_EQ(ModalLayer::top(), nullptr);
    }
}

TEST_F(KitTest, TheKeyboardGoesBackWhereItWasWhenALayerCloses) {
    auto* field = new QLineEdit(window);
    field->show();
    field->setFocus();
    ASSERT_EQ(window->focusWidget(), field);
    auto first = showModalDialog(window, new Sized(QSize(200, 100)), true);
    ASSERT_NE(ModalLayer::top(), nullptr);
    EXPECT_NE(window->focusWidget(), field);
    QTest::keyClick(ModalLayer::top(), Qt::Key_Escape);
    pump(10);
    EXPECT_EQ(ModalLayer::top(), nullptr);
    EXPECT_EQ(window->focusWidget(), field);

    // A layer opened while the first one closes keeps the keyboard.
    QPointer<ModalLayer> second;
    // Opens the second layer from the continuation of the first, so it appears in the middle of
    // the first one's closing. Giving the focus back must not take the keyboard from it.
    auto chained = [&]() -> QCoro::Task<void> {
        co_await showModalDialog(window, new Sized(QSize(200, 100)), true);
        second = new ModalLayer(new Sized(QSize(100, 50)));
        // Not awaited: the coroutine ends with the second layer open, and the test closes that one
        // itself.
        [[maybe_unused]] auto shown = showModal(window, second);
    };
    auto run = chained();
    ModalLayer::top()->close();
    pump(10);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(ModalLayer::top(), second.data());
    // The first layer has closed, but the field must wait, because another layer now covers it.
    EXPECT_NE(window->focusWidget(), field);
    second->close();
    pump(10);
    // The field is remembered across both layers, although the second was opened while the first
    // was closing.
    EXPECT_EQ(window->focusWidget(), field);
}

TEST_F(KitTest, AnAlertStartsOnItsSafeActionAndTabStaysInsideIt) {
    auto* before = new QLineEdit(window);
    auto* after = new QLineEdit(window);
    before->show();
    after->show();
    before->setFocus();
    for (const bool destructive : {true, false}) {
        std::optional<bool> answer;
        auto task = askDelete(answer, destructive);
        auto* alert = qobject_cast<AlertDialog*>(ModalLayer::top()->content());
        ASSERT_NE(alert, nullptr);
        // Drawn inside the window, not as a window of its own.
        EXPECT_FALSE(alert->isWindow());
        EXPECT_EQ(alert->window(), window);
        // A destructive alert starts on cancel and any other on confirm, so Enter pressed straight
        // away does not delete.
        QPushButton* start = destructive ? alert->cancelButton() : alert->confirmButton();
        EXPECT_EQ(QApplication::focusWidget(), start) << destructive;
        // Tab and Shift+Tab go round the two actions, never to the fields below.
        QSet<QWidget*> reached;
        // With two actions, four Tabs pass each of them twice. The three backward steps below
        // check the other direction.
        for (int i = 0; i < 4; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            reached.insert(QApplication::focusWidget());
        }
        for (int i = 0; i < 3; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
            reached.insert(QApplication::focusWidget());
        }
        // Comparing the whole set catches both an action that was skipped and a field below that
        // was reached.
        EXPECT_EQ(reached, (QSet<QWidget*>{alert->cancelButton(), alert->confirmButton()}));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
        // Escape answers false, the same as cancel; the optional is set, not left empty.
        EXPECT_FALSE(*answer);
        pump(10);
        // The returned focus is also the starting point for the next pass.
        EXPECT_EQ(QApplication::focusWidget(), before);
    }
}

TEST_F(KitTest, EnterTakesTheAlertActionTheKeyboardIsOn) {
    for (const bool confirm : {false, true}) {
        std::optional<bool> answer;
        // Always destructive, so the focus starts on cancel and the confirm pass has to move it
        // before pressing Return.
        auto task = askDelete(answer, true);
        auto* alert = qobject_cast<AlertDialog*>(ModalLayer::top()->content());
        ASSERT_NE(alert, nullptr);
        QPushButton* button = confirm ? alert->confirmButton() : alert->cancelButton();
        button->setFocus();
        QTest::keyClick(button, Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
        EXPECT_EQ(*answer, confirm);
    }
}

TEST_F(KitTest, BottomSheetClosesByDragOrTapAbove) {
    for (const char* how : {"drag", "tap", "short drag"}) {
        bool finished = false;
        auto run = [&]() -> QCoro::Task<void> {
            // A width hint of 0 shows that the sheet takes its width from the window and only its
            // height from the content.
            co_await showModalBottomSheet(window, new Sized(QSize(0, 500)));
            finished = true;
        };
        run();
        auto* layer = qobject_cast<BottomSheetLayer*>(ModalLayer::top());
        ASSERT_NE(layer, nullptr);
        QWidget* sheet = layer->content();
        // Full width along the bottom edge, taller than half the window.
        EXPECT_EQ(sheet->geometry(), QRect(0, 300, 1000, 500));
        if (QByteArray(how) == "tap") {
            QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(500, 100));
        } else {
            const int dy = QByteArray(how) == "drag" ? 200 : 60;  // a quarter of 500 is 125
            QTest::mousePress(sheet, Qt::LeftButton, {}, QPoint(500, 20));
            QTest::mouseMove(sheet, QPoint(500, 20 + dy / 2));
            EXPECT_EQ(sheet->y(), 300 + dy / 2);  // it follows the pointer
            // The point is in the sheet's own coordinates, and the sheet has already moved by dy /
            // 2. In the window the release therefore lies 1.5 * dy below the press: 90 for the
            // short drag, still under 125, and 300 for the long one.
            QTest::mouseRelease(sheet, Qt::LeftButton, {}, QPoint(500, 20 + dy / 2 + dy / 2));
        }
        pump(10);
        if (QByteArray(how) == "short drag") {
            EXPECT_FALSE(finished);
            EXPECT_EQ(sheet->y(), 300);  // back in place
            // The short drag leaves the sheet open, so it is closed from code and the wait below
            // serves all three ways.
            layer->close();
        }
        ASSERT_TRUE(waitUntil([&] { return finished; })) << how;
    }
}

TEST_F(KitTest, ChatPagesAreKeyedByConversation) {
    const ChatRouteArgs a{QJsonObject{{"id", "c1"}, {"name", "鲍勃"}, {"type", 0}}, {}, false};
    const ChatRouteArgs b{
        QJsonObject{{"conversationId", "c2"}, {"id", "x"}, {"name", "群"}}, {}, false};
    // Without a "conversationId" the "id" is used; when both are there, as in `b`,
    // "conversationId" wins over "x".
    EXPECT_EQ(a.conversationId(), "c1");
    EXPECT_EQ(b.conversationId(), "c2");

    QList<ChatRouteArgs> made;
    // Records each request, so the size of `made` tells a newly built page from one that was kept.
    setChatPageFactory([&](const ChatRouteArgs& args) {
        made.append(args);
        return new QWidget;
    });
    DetailPaneStack stack;
    showChatInPane(&stack, a);
    // A guarded pointer turns null if the page is deleted, so the comparison below cannot match a
    // stale address.
    QPointer<QWidget> first = stack.top();
    ASSERT_EQ(made.size(), 1);
    // Opening in a pane sets this flag on the arguments given to the factory; the push on the
    // navigator further down leaves it false.
    EXPECT_TRUE(made.last().inDetailPane);
    EXPECT_EQ(viewKeyOf(first), "chat_c1");
    // The same conversation again keeps its page (and its state)...
    showChatInPane(&stack, a);
    EXPECT_EQ(stack.top(), first.data());
    EXPECT_EQ(made.size(), 1);
    // ...also from under a sub-page it opened, which goes.
    pushDetailPage(&stack, new QWidget);
    showChatInPane(&stack, a);
    EXPECT_EQ(made.size(), 2);  // the shown page was the sub-page: a fresh chat page
    // Another conversation: a fresh page replaces everything.
    showChatInPane(&stack, b);
    EXPECT_EQ(made.size(), 3);
    // The stack is replaced, not stacked up: neither the earlier chat nor a sub-page remains under
    // the new page.
    EXPECT_EQ(stack.pages().size(), 1);
    EXPECT_EQ(viewKeyOf(stack.top()), "chat_c2");

    // From a service without a home layout: pushed on the root navigator.
    Navigator nav;
    navigatorKey().setNavigator(&nav);
    nav.resetTo(new QWidget);
    // With no active pane stack, the service call falls back to the root navigator.
    setActiveDetailPaneStack(nullptr);
    openChatFromService(a);
    // resetTo leaves one page and the chat adds the second.
    EXPECT_EQ(nav.depth(), 2);
    EXPECT_FALSE(made.last().inDetailPane);
    // Once a pane stack is active it is preferred, and the chat shown there is replaced by c1.
    setActiveDetailPaneStack(&stack);
    openChatFromService(a);
    EXPECT_EQ(viewKeyOf(stack.top()), "chat_c1");
    // These are global registrations pointing at locals of this test: the stack, the navigator
    // and, through the factory's captures, `made`. Leaving them set would have later tests use
    // dead objects.
    setActiveDetailPaneStack(nullptr);
    navigatorKey().setNavigator(nullptr);
    setChatPageFactory(nullptr);
}

TEST_F(KitTest, ChatPageNothingInstalledOpensNothing) {
    QStringList reported;
    setMissingLinkHandler([&](const QString& link) { reported.append(link); });
    // The handler above refers to the local list, so it must be replaced on every way out,
    // including a failed ASSERT. The replacement makes a link missing in any later test a failure.
    const auto restore = qScopeGuard([] {
        setMissingLinkHandler([](const QString& link) {
            ADD_FAILURE() << "page link not installed: " << link.toStdString();
        });
    });
    // An empty function counts as no factory at all.
    setChatPageFactory({});
    const ChatRouteArgs a{QJsonObject{{"id", "c1"}, {"name", "鲍勃"}, {"type", 0}}, {}, false};
    EXPECT_EQ(createChatPage(a), nullptr);
    // The report names the setter that should have been called, so the missing setup can be found
    // from the message.
    EXPECT_EQ(reported, QStringList{"ui::setChatPageFactory"});

    // The openers report it as well and leave what is shown as it was.
    DetailPaneStack stack;
    auto* shown = new QWidget;
    pushDetailPage(&stack, shown);
    showChatInPane(&stack, a);
    EXPECT_EQ(stack.pages().size(), 1);
    EXPECT_EQ(stack.top(), shown);
    Navigator nav;
    navigatorKey().setNavigator(&nav);
    nav.resetTo(new QWidget);
    setActiveDetailPaneStack(nullptr);
    openChatFromService(a);
    openChatPage(nav.top(), a);
    // The navigator keeps its single page: a missing page is not pushed as an empty one.
    EXPECT_EQ(nav.depth(), 1);
    navigatorKey().setNavigator(nullptr);
    // One report from each call: createChatPage, showChatInPane, openChatFromService and
    // openChatPage.
    EXPECT_EQ(reported.size(), 4);
}

TEST_F(KitTest, PopoverMenuPlacement) {
    const double w = 200, r = 44, e = 7;
    // Room on both sides: centred, the pointer w/2 − e from the left edge.
    auto g = PopoverMenu::geometryFor(QRectF(400, 50, 40, 30), 2, 1000);
    // The button spans 400 to 440, so its centre is 420 and the menu starts at 320.
    EXPECT_DOUBLE_EQ(g.box.left(), 420 - w / 2);
    // 100 - 7 = 93.
    EXPECT_DOUBLE_EQ(g.pointerOffset, w / 2 - e);
    // The button ends at 50 + 30 = 80 and the menu leaves a gap of 6 below it.
    EXPECT_DOUBLE_EQ(g.box.top(), 80 + 6);
    // For two rows: 2 * 44 + 7 + 16 = 111.
    EXPECT_DOUBLE_EQ(g.box.height(), 2 * r + e + 16);
    // Near the right edge: ends 16 before it, the pointer follows the button
    // but stays 40 from the menu's right edge.
    g = PopoverMenu::geometryFor(QRectF(940, 50, 40, 30), 2, 1000);
    EXPECT_DOUBLE_EQ(g.box.right(), 1000 - 16);
    // The menu spans 784 to 984 and the button's centre is 960. Following it would give 960 - 784
    // - 7 = 169, so the limit of 200 - 40 = 160 applies.
    EXPECT_DOUBLE_EQ(g.pointerOffset, w - 40);
    // With the centre at 880 a centred menu ends at 980, still inside the limit of 984, so its
    // left edge is 780 and the offset is 93.
    g = PopoverMenu::geometryFor(QRectF(860, 50, 40, 30), 2, 1000);
    EXPECT_DOUBLE_EQ(g.pointerOffset, 880 - g.box.left() - e);
    // Near the left edge the menu runs off (no lower bound); the pointer's
    // tip stays under the button's centre.
    g = PopoverMenu::geometryFor(QRectF(0, 50, 20, 30), 1, 1000);
    // The centre is 10, which puts the left edge at -90.
    EXPECT_DOUBLE_EQ(g.box.left(), 10 - w / 2);
    // -90 + 93 + 7 = 10, the button's centre.
    EXPECT_DOUBLE_EQ(g.box.left() + g.pointerOffset + e, 10);
    EXPECT_DOUBLE_EQ(g.box.height(), r + e + 16);
}

TEST_F(KitTest, PopoverMenuClosesBeforeItsAction) {
    auto* button = new QWidget(window);
    button->setGeometry(400, 50, 40, 30);
    button->show();
    QStringList events;
    bool closed = false;
    QList<PopoverMenuItem> items;
    // The action records whether a layer is still on top at the moment it runs, which is how the
    // test sees the order of closing and acting.
    items.append(PopoverMenuItem{glyph::groupAdd, QStringLiteral("创建群聊"), [&] {
                                     events << QString(ModalLayer::top() ? "open" : "closed");
                                 }});
    items.append(PopoverMenuItem{glyph::personAdd, QStringLiteral("添加朋友"),
                                 [&] { events << QStringLiteral("friend"); }});
    auto open = [&]() -> QCoro::Task<void> {
        co_await showPopoverMenu(button, items);
        closed = true;
    };
    open();
    auto* menu = qobject_cast<PopoverMenu*>(ModalLayer::top()->content());
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->rows().size(), 2);
    EXPECT_EQ(menu->scaleAlignment().y(), -1);
    // The click should meet the rows in their final place, so the entrance has to end first.
    ASSERT_TRUE(waitUntil([&] { return menu->entrance() == 1.0; }, 3000));
    QTest::mouseClick(menu->rows()[0], Qt::LeftButton);
    // The action has already run inside the click. The coroutine awaiting the menu finishes later,
    // so `closed` is waited for.
    EXPECT_EQ(events, QStringList{"closed"});
    ASSERT_TRUE(waitUntil([&] { return closed; }));

    // A tap elsewhere closes it and runs nothing.
    closed = false;
    events.clear();
    open();
    QTest::mouseClick(ModalLayer::top(), Qt::LeftButton, {}, QPoint(900, 700));
    ASSERT_TRUE(waitUntil([&] { return closed; }));
    EXPECT_TRUE(events.isEmpty());

    // From the keyboard: the menu takes the focus, Down and Up walk the rows
    // round the ends, Enter runs the focused row.
    closed = false;
    open();
    // Each opening builds a new menu, so the pointer from the first one must not be used again.
    menu = qobject_cast<PopoverMenu*>(ModalLayer::top()->content());
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(waitUntil([&] { return menu->entrance() == 1.0; }, 3000));
    // The menu itself has the focus and no row is chosen yet, so the first Down goes to row 0, not
    // to row 1.
    EXPECT_EQ(menu->window()->focusWidget(), menu);
    QTest::keyClick(menu, Qt::Key_Down);
    EXPECT_EQ(menu->window()->focusWidget(), menu->rows()[0]);
    QTest::keyClick(menu->rows()[0], Qt::Key_Up);
    EXPECT_EQ(menu->window()->focusWidget(), menu->rows()[1]) << "Up from the first row wraps";
    QTest::keyClick(menu->rows()[1], Qt::Key_Down);
    EXPECT_EQ(menu->window()->focusWidget(), menu->rows()[0]);
    QTest::keyClick(menu->rows()[0], Qt::Key_Down);
    QTest::keyClick(menu->rows()[1], Qt::Key_Return);
    // The list was cleared before the tap outside, so a single entry shows that only the focused
    // row's action ran, and only once.
    EXPECT_EQ(events, QStringList{"friend"});
    ASSERT_TRUE(waitUntil([&] { return closed; }));
}

TEST_F(KitTest, HoverRows) {
    // The row is a local with the window as parent. It is destroyed at the end of the test and
    // leaves its parent then, so the window does not delete it again.
    DeviceRow row(QStringLiteral("内置麦克风"), true, window);
    row.resize(240, 40);
    row.show();
    const QColor tint = row.background();
    // rgb() leaves the alpha out, so the tint's strength is checked on its own below.
    EXPECT_EQ(tint.rgb(), QColor(0x02, 0x72, 0xFC).rgb());
    EXPECT_NEAR(tint.alphaF(), 0.06, 0.01);
    // Sent by hand, so hovering does not depend on where the real pointer is.
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(&row, &enter);
    EXPECT_TRUE(row.isHovered());
    // Leaves time for a background fade; checked at once, a wrong target colour could still look
    // like the tint.
    pump(200);
    EXPECT_EQ(row.background(), tint);  // selected stays accent-tinted while hovered
    row.setSelected(false);
    // The pointer has not left, so dropping the selection uncovers the hover colour, not a plain
    // background.
    ASSERT_TRUE(waitUntil([&] { return row.background() == QColor(0xF6, 0xF8, 0xFA); }));
    EXPECT_FALSE(row.checkCircle()->isSelected());
    int taps = 0;
    QObject::connect(&row, &QAbstractButton::clicked, [&] { ++taps; });
    QTest::mouseClick(&row, Qt::LeftButton);
    EXPECT_EQ(taps, 1);
    EXPECT_FALSE(row.isSelected());  // the picker decides

    int saves = 0;
    ViewerActionButton save(glyph::save, QStringLiteral("保存"), window);
    save.resize(save.sizeHint());
    save.show();
    QObject::connect(&save, &QAbstractButton::clicked, [&] { ++saves; });
    QTest::mouseClick(&save, Qt::LeftButton, {}, QPoint(2, 2));  // empty space beside the icon
    EXPECT_EQ(saves, 1);
}

TEST(FadeSwapRouteTest, ReplacesEveryRouteAtOnceAndDropsTheOldPagesAfterTheFade) {
    // The two durations are pinned here, so changing either has to be a deliberate step.
    EXPECT_EQ(Navigator::kFadeSwapInMs, 280);
    EXPECT_EQ(Navigator::kFadeSwapOutMs, 200);
    for (bool animated : {false, true}) {
        Navigator::setAnimationsEnabled(animated);
        Navigator nav;
        nav.resize(400, 300);
        nav.show();
        QPointer<QWidget> first = new QWidget;
        nav.resetTo(first);
        QPointer<QWidget> second = new QWidget;
        nav.push(slideRoute(second));
        QVariant answer(QStringLiteral("pending"));
        bool answered = false;
        auto waitForRoute = [&]() -> QCoro::Task<void> {
            // The third route in the stack, and one that somebody waits on. Removing it must still
            // resume this coroutine.
            answer = co_await nav.pushForResult(slideRoute(new QWidget));
            answered = true;
        };
        waitForRoute();
        auto* login = new QWidget;
        // Three routes are on the stack at this point; all of them go and only the new one stays.
        nav.pushAndRemoveAll(fadeSwapRoute(login));
        EXPECT_EQ(nav.depth(), 1);
        EXPECT_EQ(nav.top(), login);
        // Answered even though the route was removed instead of popped; otherwise the waiting
        // coroutine would hang.
        ASSERT_TRUE(waitUntil([&] { return answered; }));
        EXPECT_FALSE(answer.isValid());  // a removed route answers nothing
        // The covered pages stay under the fade, then go.
        if (animated) {
            EXPECT_FALSE(first.isNull());
        }
        ASSERT_TRUE(waitUntil(
            [&] {
                // Pages released with deleteLater may not be deleted by plain event processing
                // inside a test, so the poll delivers those deletions itself.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return first.isNull() && second.isNull();
            },
            3000));
        EXPECT_TRUE(login->isVisible());
    }
    // Puts the static switch back, so the fade does not reach the tests that follow.
    Navigator::setAnimationsEnabled(false);
}

namespace {

// A sheet panel: a handle area (a label takes no presses) over two buttons.
class ExtentPanel : public QWidget {
public:
    ExtentPanel() {
        auto* column = new QVBoxLayout(this);
        column->addWidget(new QLabel(QStringLiteral("标题"), this));
        first = new QPushButton(QStringLiteral("一"), this);
        second = new QPushButton(QStringLiteral("二"), this);
        column->addWidget(first);
        column->addWidget(second);
        column->addStretch(1);
    }
    // The hint of 100 differs from every height the extent tests expect, so those heights must
    // come from the extent.
    QSize sizeHint() const override { return {0, 100}; }
    QPushButton* first;
    QPushButton* second;
};

// A kit window with sheets of an extent over it: it opens at its share of the
// window, a drag resizes it between the two limits, a drag below the smallest
// height closes it, a window resize keeps the share, and the keyboard still
// works in it.
class BottomSheetExtentTest : public KitTest {
protected:
    // Opens a sheet with `extent`; `finished` turns true once it has closed.
    BottomSheetLayer* open(const SheetExtent& extent, bool& finished) {
        // Each call replaces `panel`, so the mouse helpers act on the sheet opened last.
        panel = new ExtentPanel;
        auto* layer = new BottomSheetLayer(panel, extent);
        run(layer, finished);
        return layer;
    }
    QCoro::Task<void> run(BottomSheetLayer* layer, bool& finished) {
        // As a member coroutine it keeps its parameters in its own frame and depends on no
        // closure. `finished` is still a reference and must outlive the sheet.
        co_await showModal(window, layer);
        finished = true;
    }
    // Sends a mouse event to the panel at window height `y` (x 500).
    void mouseAt(QEvent::Type type, int y) {
        const QPointF scene(500, y);
        // Worked out anew for each event, because the panel moves during a drag while the tests
        // think in window heights.
        const QPointF local = panel->mapFrom(window, scene.toPoint());
        // A release reports no button as still held, while a press or move reports the left one,
        // as real events do.
        QMouseEvent e(type, local, scene, window->mapToGlobal(scene), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                      Qt::NoModifier);
        QApplication::sendEvent(panel, &e);
    }
    // Drags the sheet's handle area (just below its top edge) by `dy` pixels,
    // down positive, in two moves, and lets go.
    void drag(int dy) {
        // Taken once before the press: the panel's top edge moves during the drag, so reading it
        // again would add that movement to the pointer's path.
        const int from = panel->y() + 8;
        mouseAt(QEvent::MouseButtonPress, from);
        mouseAt(QEvent::MouseMove, from + dy / 2);
        mouseAt(QEvent::MouseMove, from + dy);
        mouseAt(QEvent::MouseButtonRelease, from + dy);
    }
    ExtentPanel* panel = nullptr;
};

TEST_F(BottomSheetExtentTest, DragResizesBetweenTheLimitsAndBelowTheSmallestCloses) {
    struct Case {
        const char* what;
        SheetExtent extent;
        int dy;              // the drag, down positive
        int expectedHeight;  // -1: closed
    };
    // The window is 800 high: 0.55 is 440, 0.35 is 280, 0.85 is 680.
    const Case cases[] = {
        {"transfer: up within the limits", {0.55, 0.35, 0.85}, -80, 520},
        {"transfer: up past the largest", {0.55, 0.35, 0.85}, -400, 680},
        {"transfer: down within the limits", {0.55, 0.35, 0.85}, 120, 320},
        {"transfer: down to the smallest, a little past it", {0.55, 0.35, 0.85}, 200, 280},
        {"transfer: down far past the smallest closes", {0.55, 0.35, 0.85}, 360, -1},
        {"invite: opens at 0.65, up to 0.9", {0.65, 0.4, 0.9}, -300, 720},
        {"invite: down to 0.4", {0.65, 0.4, 0.9}, 200, 320},
        {"limits out of order are put in order", {0.95, 0.6, 0.3}, -100, 480},
    };
    for (const Case& c : cases) {
        bool finished = false;
        BottomSheetLayer* layer = open(c.extent, finished);
        // For the last case the largest share is raised to 0.6 and the initial 0.95 comes down to
        // it. The sheet opens at 480, and dragging it up by 100 changes nothing.
        const SheetExtent e = c.extent.normalized();
        ASSERT_TRUE(waitUntil([&] { return panel->height() > 0; })) << c.what;
        // Full width along the bottom edge at its first share.
        EXPECT_EQ(panel->geometry(),
                  QRect(0, 800 - qRound(800 * e.initial), 1000, qRound(800 * e.initial)))
            << c.what;
        // From 440, up 80 gives 520 and up 400 stops at 680. Down 200 would give 240, 40 short of
        // the smallest 280, so it springs back to 280. Down 360 would leave 80, 200 short, and
        // closes the sheet.
        drag(c.dy);
        pump(10);
        if (c.expectedHeight < 0) {
            EXPECT_TRUE(waitUntil([&] { return finished; })) << c.what;
            // The layer has closed, so the checks and the close() below must not touch it.
            continue;
        }
        EXPECT_FALSE(finished) << c.what;
        EXPECT_EQ(panel->height(), c.expectedHeight) << c.what;
        // QRect::bottom() is top + height - 1, so an edge at 800 reads as 799.
        EXPECT_EQ(panel->geometry().bottom(), 799) << c.what << ": it rests on the bottom edge";
        // 0.002 of 800 is 1.6 pixels, enough for heights rounded to whole pixels.
        EXPECT_NEAR(layer->share(), c.expectedHeight / 800.0, 0.002) << c.what;
        layer->close();
        ASSERT_TRUE(waitUntil([&] { return finished; })) << c.what;
    }
}

TEST_F(BottomSheetExtentTest, TheSheetFollowsThePointerBelowTheSmallestHeight) {
    bool finished = false;
    BottomSheetLayer* layer = open({0.5, 0.25, 0.75}, finished);  // 400, 200..600
    ASSERT_TRUE(waitUntil([&] { return panel->height() == 400; }));
    const int from = panel->y() + 8;
    mouseAt(QEvent::MouseButtonPress, from);
    mouseAt(QEvent::MouseMove, from + 240);
    // 200 of the 240 shrink it to its smallest; the rest moves it down.
    EXPECT_EQ(panel->height(), 200);
    EXPECT_DOUBLE_EQ(layer->dragOffset(), 40);
    // The top edge is at 640: the smallest height of 200 would put it at 600, and the pointer
    // pushed it 40 lower.
    EXPECT_EQ(panel->y(), 800 - 200 + 40);
    // Back up before letting go: it stays open at the pointer's height.
    mouseAt(QEvent::MouseMove, from + 100);
    // What counts is where the pointer lets go, not the lowest point it reached: 400 - 100 = 300,
    // above the smallest height, so the sheet stays open.
    mouseAt(QEvent::MouseButtonRelease, from + 100);
    pump(10);
    EXPECT_FALSE(finished);
    EXPECT_DOUBLE_EQ(layer->dragOffset(), 0);
    EXPECT_EQ(panel->height(), 300);
    EXPECT_EQ(panel->geometry().bottom(), 799);
    layer->close();
    ASSERT_TRUE(waitUntil([&] { return finished; }));
}

TEST_F(BottomSheetExtentTest, AResizedWindowKeepsTheShareAndButtonsStillTakeTheirPresses) {
    bool finished = false;
    int clicks = 0;
    BottomSheetLayer* layer = open({0.6, 0.4, 0.8}, finished);
    QObject::connect(panel->first, &QPushButton::clicked, [&] { ++clicks; });
    ASSERT_TRUE(waitUntil([&] { return panel->height() == 480; }));
    window->resize(1000, 600);
    // The share of 0.6 is kept, not the pixels: 480 of 800 becomes 360 of 600.
    ASSERT_TRUE(waitUntil([&] { return panel->height() == 360; })) << panel->height();
    EXPECT_EQ(panel->geometry().bottom(), 599);
    // A press on a control is the control's, not a drag.
    const QRect before = panel->geometry();
    QTest::mouseClick(panel->first, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(panel->geometry(), before);
    EXPECT_FALSE(finished);
    // Neither the window resize nor the click has altered the stored share.
    EXPECT_DOUBLE_EQ(layer->share(), 0.6);
    layer->close();
    ASSERT_TRUE(waitUntil([&] { return finished; }));
}

TEST_F(BottomSheetExtentTest, KeyboardGoesRoundTheSheetAndEscapeClosesIt) {
    bool finished = false;
    BottomSheetLayer* layer = open({0.55, 0.35, 0.85}, finished);
    ASSERT_TRUE(waitUntil([&] { return panel->isVisible(); }));
    panel->first->setFocus();
    QTest::keyClick(panel->first, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), panel->second);
    QTest::keyClick(panel->second, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), panel->first) << "Tab stays inside the sheet";
    int clicks = 0;
    QObject::connect(panel->first, &QPushButton::clicked, [&] { ++clicks; });
    // Space presses a focused QPushButton, which shows that the sheet does not swallow keys meant
    // for its controls.
    QTest::keyClick(panel->first, Qt::Key_Space);
    EXPECT_EQ(clicks, 1);
    // Sent to the layer itself, which handles closing, and not to the focused button.
    QTest::keyClick(layer, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return finished; }));
}

TEST(SheetExtentTest, SharesAreKeptInsideTheWindowAndInOrder) {
    struct Case {
        SheetExtent in;
        SheetExtent out;
    };
    // The limits come first and the initial share is fitted between them: 2.0, -1.0, 3.0 gives
    // limits of 0.05 and 1.0, then an initial share of 1.0. When the limits are crossed, as with
    // 0.6 and 0.4, the smallest wins and all three become 0.6.
    const Case cases[] = {
        {{0.55, 0.35, 0.85}, {0.55, 0.35, 0.85}},
        {{0.2, 0.35, 0.85}, {0.35, 0.35, 0.85}},  // initial below the smallest
        {{0.9, 0.35, 0.85}, {0.85, 0.35, 0.85}},  // initial above the largest
        {{2.0, -1.0, 3.0}, {1.0, 0.05, 1.0}},     // outside the window
        {{0.5, 0.6, 0.4}, {0.6, 0.6, 0.6}},       // largest below the smallest
    };
    for (const Case& c : cases) {
        const SheetExtent n = c.in.normalized();
        EXPECT_DOUBLE_EQ(n.initial, c.out.initial);
        EXPECT_DOUBLE_EQ(n.minimum, c.out.minimum);
        EXPECT_DOUBLE_EQ(n.maximum, c.out.maximum);
    }
}

}  // namespace
