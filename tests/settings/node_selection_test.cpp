// The node page against the devserver's node file and speed tests: loading,
// figures and their colours, the switch sheet, the automatic choice and the
// retest, and a node file without nodes.
#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "net/node_service.h"
#include "settings/node_selection_page.h"
#include "settings_fixture.h"
#include "ui/modal_layer.h"

using namespace zelvora;
using namespace zelvora::settings;
using namespace zelvora::test;

namespace {

// Checks the node page against a local server, along with the plain function that turns a latency
// into text and colour. The fixture owns a NodeService that pages borrow by reference, so a test
// sets the node file first, opens a page, and then waits on its loading and testing flags before
// it reads settled figures. Taps go to real rows, and the outcome is read from several sides: the
// page's labels, the service's state and the requests the server recorded.
TEST(NodeLatencyText, TextsAndColoursByFigure) {
    // The figures sit on both sides of each limit: 199 is green and 200 orange, 499 orange and 500
    // red. Without a figure the text depends on the testing flag, while -1 reads as a timeout
    // either way, and a known figure such as 499 stays shown during a pass.
    const struct {
        std::optional<int> latency;
        bool testing;
        const char* text;
        QRgb colour;
    } cases[] = {
        {std::nullopt, true, "测速中...", 0xFF8E8E93},
        {std::nullopt, false, "", 0xFF8E8E93},
        {-1, false, "超时", 0xFF8E8E93},
        {-1, true, "超时", 0xFF8E8E93},
        {0, false, "0ms", 0xFF34C759},
        {120, false, "120ms", 0xFF34C759},
        {199, false, "199ms", 0xFF34C759},
        {200, false, "200ms", 0xFFFF9500},
        {499, true, "499ms", 0xFFFF9500},
        {500, false, "500ms", 0xFFFF3B30},
    };
    for (const auto& c : cases) {
        const NodeLatencyText t = nodeLatencyText(c.latency, c.testing);
        // In a failure message -99 stands for "no figure", which keeps it apart from the -1 case.
        EXPECT_EQ(t.text, QString::fromUtf8(c.text)) << c.latency.value_or(-99);
        EXPECT_EQ(t.colour.rgba(), c.colour) << c.latency.value_or(-99);
    }
}

class NodeSelectionTest : public SettingsFixture {
protected:
    // The base set-up goes first, since the later lines dereference the server and the graph that
    // the base class supplies.
    void SetUp() override {
        SettingsFixture::SetUp();
        Clock::setCurrent(&halfClock);  // 2.5 s to the answer instead of 5 s
        NetSettings::setConfigUrl(server->cdnUrl());
        nodes = std::make_unique<NodeService>(*graph->api, prefs());
    }
    // The order matters: the page inside the window holds a reference to the service, so the
    // window goes first. The short pump then runs events still queued while the server and the
    // graph exist, and the base class takes those down last.
    void TearDown() override {
        delete window;
        window = nullptr;
        nodes.reset();
        pump(50);
        NetSettings::setConfigUrl({});
        SettingsFixture::TearDown();
    }
    // The id goes into the paths so a test can tell which node was applied, and the query alone
    // steers how the speed test answers. For example node("slow", "?delay=250") is named SLOW,
    // uses /appserver-slow and is measured at /speedtest?delay=250.
    QJsonObject node(const QString& id, const QString& query) const {
        const QString origin = server->origin();
        return QJsonObject{{"id", id},
                           {"name", id.toUpper()},
                           {"appServerUrl", QString(origin + "/appserver-" + id)},
                           {"websocketUrl", QString(origin + "/websocket-" + id)},
                           {"baseUrl", origin},
                           {"speedTestUrl", QString(origin + "/speedtest" + query)}};
    }
    // Returns without waiting for the load, so a test can choose to look at the page in the middle
    // of a pass.
    NodeSelectionPage* openPage() {
        showWindow(false);
        auto* page = new NodeSelectionPage(*nodes);
        nav->push(slideRoute(page));
        return page;
    }
    // Gives the title at index 0 and the subtitle at index 1 for a tile or row. A null widget
    // yields an empty list, so a failed lookup shows up as a wrong text instead of a crash.
    static QStringList texts(QWidget* w) {
        QStringList out;
        if (!w) return out;
        for (QLabel* l : w->findChildren<QLabel*>())
            if (l->objectName() == "NodeTileTitle" || l->objectName() == "NodeTileSubtitle")
                out.append(l->text());
        return out;
    }
    // Widgets a rebuild added are shown on the next turn of the event loop.
    static QWidget* find(NodeSelectionPage* page, const char* name) {
        QCoreApplication::processEvents();
        // Widgets of the same name that are hidden are passed over. isVisibleTo(page) asks about
        // the widget relative to the page, so the answer doesn't depend on the page itself being
        // on screen.
        for (QWidget* w : page->column()->findChildren<QWidget*>(QString::fromLatin1(name)))
            if (w->isVisibleTo(page)) return w;
        return nullptr;
    }
    // Keeps the order of the child tree, which the tests compare with the expected order of the
    // groups. The list is built anew on each call because a rebuild may replace the rows.
    static QList<QAbstractButton*> nodeRows(NodeSelectionPage* page) {
        QCoreApplication::processEvents();
        QList<QAbstractButton*> out;
        for (auto* b : page->column()->findChildren<QAbstractButton*>("NodeRow"))
            if (b->isVisibleTo(page)) out.append(b);
        return out;
    }
    // Returns the first match, so a node listed in two regions has to be reached by index instead.
    // Null means no such row; texts() copes with that, a direct click() doesn't.
    static QAbstractButton* nodeRow(NodeSelectionPage* page, const QString& name) {
        for (QAbstractButton* b : nodeRows(page))
            if (b->text() == name) return b;
        return nullptr;
    }
    // Counts from the start of the server's record, so a caller compares with an earlier count to
    // learn whether something new was sent.
    int speedTests() const {
        int n = 0;
        for (const RecordedRequest& r : server->requests())
            if (r.path.startsWith("/speedtest")) ++n;
        return n;
    }

    // A member, not a local of SetUp, because Clock is given its address and it has to outlive
    // that call.
    ManualClock halfClock{1'700'000'000'000, 2};
    std::unique_ptr<NodeService> nodes;
};

// Follows one page through four states: the first pass, the settled figures, a node chosen by
// hand, and a retest that returns to automatic. Each state builds on the one before, so the steps
// can't be reordered.
TEST_F(NodeSelectionTest, FiguresThenASwitchByHandThenBackToAutomatic) {
    // The queries give four outcomes. "fast" answers with status 500 and still gets a figure, so
    // an answer counts whatever its status; "silent" never answers and ends as a timeout.
    server->setNodeConfig(
        QJsonObject{{"china", QJsonArray{node("slow", "?delay=250"), node("late", "?delay=600")}},
                    {"international",
                     QJsonArray{node("fast", "?delay=120&status=500"), node("silent", "?hang")}}});
    NodeSelectionPage* page = openPage();
    // Waits for the load alone, as the next checks need the pass still running. The node that
    // takes 600 ms and the one that never answers hold it open.
    ASSERT_TRUE(waitUntil([&] { return !page->loading(); }));
    // While the pass runs every node says so.
    ASSERT_TRUE(page->testing());
    ASSERT_EQ(nodeRows(page).size(), 4);
    for (QAbstractButton* row : nodeRows(page))
        EXPECT_EQ(texts(row).value(1), "测速中...") << row->text().toStdString();
    // International first (no China region), each group under its header.
    QStringList order;
    for (QAbstractButton* row : nodeRows(page)) order.append(row->text());
    EXPECT_EQ(order, (QStringList{"FAST", "SILENT", "SLOW", "LATE"}));
    // No node has been chosen while the first figures are still outstanding, yet the mode already
    // reads automatic.
    EXPECT_EQ(texts(find(page, "CurrentNodeTile")), (QStringList{"未选择", "自动选择"}));
    EXPECT_NE(find(page, "NodeTesting"), nullptr);

    // The longer limit leaves room for the silent node, whose test ends by running into its
    // timeout.
    ASSERT_TRUE(waitUntil([&] { return !page->testing(); }, 30'000)) << "the pass never ended";
    // The checks are lower bounds because the server's delay is the least a request can take; the
    // rest depends on the machine.
    EXPECT_GE(page->latencies().value("fast"), 120);
    EXPECT_TRUE(texts(nodeRow(page, "FAST")).value(1).endsWith("ms"));
    EXPECT_GE(page->latencies().value("slow"), 250);
    EXPECT_GE(page->latencies().value("late"), 600);
    EXPECT_EQ(texts(nodeRow(page, "LATE")).value(1),
              QString::number(page->latencies().value("late")) + "ms");
    EXPECT_EQ(texts(nodeRow(page, "SILENT")).value(1), "超时");
    EXPECT_NE(find(page, "NodeRetest"), nullptr);

    // A tap on the automatic choice while automatic does nothing.
    auto* automatic = qobject_cast<QAbstractButton*>(find(page, "AutomaticNodeTile"));
    ASSERT_NE(automatic, nullptr);
    EXPECT_TRUE(automatic->isChecked());
    // Taken once the pass has ended, so a later rise could come only from the taps below. It is
    // compared again after the switch by hand.
    const int before = speedTests();
    automatic->click();
    // Gives an unwanted request time to reach the server before its absence is checked.
    pump(200);
    EXPECT_EQ(speedTests(), before);
    EXPECT_FALSE(page->testing());

    // The switch sheet: "取消" is the default; "确认切换" applies the node.
    nodeRow(page, "SLOW")->click();
    ui::ModalLayer* layer = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (layer = ui::ModalLayer::top()) != nullptr; }));
    auto* title = layer->findChild<QLabel*>("NodeSwitchTitle");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), "切换到 SLOW");
    EXPECT_EQ(layer->findChild<QLabel*>("NodeSwitchMessage")->text(),
              "手动选择仅当次生效，重启后将恢复自动模式");
    auto* cancel = layer->findChild<QPushButton*>("NodeSwitchCancel");
    ASSERT_NE(cancel, nullptr);
    EXPECT_TRUE(cancel->isDefault());
    QTest::mouseClick(layer->findChild<QPushButton*>("NodeSwitchConfirm"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return nodes->isManualSelection(); }));
    // The wait above watches the service; this pump lets the page catch up with it.
    pump(50);
    EXPECT_EQ(texts(find(page, "CurrentNodeTile")),
              (QStringList{"SLOW", "手动选择（仅当次生效）"}));
    EXPECT_TRUE(nodeRow(page, "SLOW")->isChecked());
    EXPECT_FALSE(qobject_cast<QAbstractButton*>(find(page, "AutomaticNodeTile"))->isChecked());
    EXPECT_EQ(graph->api->baseUrl(), server->origin() + "/appserver-slow");
    EXPECT_EQ(nodes->webSocketUrl(), "ws://" + server->origin().mid(7) + "/websocket-slow");
    EXPECT_EQ(speedTests(), before) << "a switch by hand measures nothing";

    // "重新测速" while manual: automatic first, then a new pass with the old
    // figures kept until it ends.
    const int oldLate = page->latencies().value("late");
    qobject_cast<QPushButton*>(find(page, "NodeRetest"))->click();
    // Checked straight after the click without waiting, so leaving manual mode and starting the
    // pass have to happen within the click itself.
    EXPECT_FALSE(nodes->isManualSelection());
    EXPECT_TRUE(page->testing());
    EXPECT_EQ(texts(find(page, "CurrentNodeTile")).value(1), "自动选择");
    EXPECT_NE(find(page, "NodeTesting"), nullptr);
    // The new figure for this node can't be here yet, since its answer takes at least 600 ms; what
    // is shown must be the old one.
    EXPECT_EQ(page->latencies().value("late"), oldLate);
    ASSERT_TRUE(waitUntil([&] { return !page->testing(); }, 30'000));
    EXPECT_TRUE(qobject_cast<QAbstractButton*>(find(page, "AutomaticNodeTile"))->isChecked());
}

// Two rows stand for one node id, and the mark belongs to the first of them. The second row is the
// one tapped, yet row 0 ends up checked, which shows that the mark follows the node and not the
// tap.
TEST_F(NodeSelectionTest, ANodeInBothRegionsIsMarkedOnce) {
    server->setNodeConfig(QJsonObject{{"china", QJsonArray{node("both", "")}},
                                      {"international", QJsonArray{node("both", "")}}});
    NodeSelectionPage* page = openPage();
    ASSERT_TRUE(waitUntil([&] { return !page->loading() && !page->testing(); }, 30'000));
    // Counts ticked rows and, on the way, checks that the tick a user sees agrees with the
    // button's checked state. A row adds at most one, however many labels match.
    const auto marks = [&] {
        int n = 0;
        for (QAbstractButton* row : nodeRows(page)) {
            bool ticked = false;
            for (QLabel* l : row->findChildren<QLabel*>())
                ticked = ticked || l->accessibleName() == "已选择";
            EXPECT_EQ(ticked, row->isChecked()) << row->text().toStdString();
            n += ticked;
        }
        return n;
    };
    ASSERT_EQ(nodeRows(page).size(), 2);
    // In automatic mode no row carries a mark, even after the pass has ended.
    EXPECT_EQ(marks(), 0);
    nodeRows(page).at(1)->click();
    ui::ModalLayer* layer = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (layer = ui::ModalLayer::top()) != nullptr; }));
    QTest::mouseClick(layer->findChild<QPushButton*>("NodeSwitchConfirm"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return nodes->isManualSelection(); }));
    pump(50);
    EXPECT_EQ(marks(), 1);
    EXPECT_TRUE(nodeRows(page).at(0)->isChecked());
    // Tapping the other row of the same node and cancelling moves nothing.
    nodeRows(page).at(1)->click();
    ASSERT_TRUE(waitUntil([&] { return (layer = ui::ModalLayer::top()) != nullptr; }));
    // A checkable Qt button flips its own state on a click, so the count is taken with the sheet
    // still open, before cancelling could restore anything.
    EXPECT_EQ(marks(), 1);
    QTest::mouseClick(layer->findChild<QPushButton*>("NodeSwitchCancel"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return ui::ModalLayer::top() == nullptr; }));
    EXPECT_EQ(marks(), 1);
}

// With nothing to measure, loading and testing must still both end, or the wait below runs out.
// The page then shows its empty notice and no rows.
TEST_F(NodeSelectionTest, ANodeFileWithoutNodes) {
    server->setNodeConfig(QJsonObject{{"china", QJsonArray{}}, {"international", QJsonArray{}}});
    NodeSelectionPage* page = openPage();
    ASSERT_TRUE(waitUntil([&] { return !page->loading() && !page->testing(); }));
    EXPECT_NE(find(page, "NoNodes"), nullptr);
    EXPECT_TRUE(nodeRows(page).isEmpty());
    EXPECT_EQ(texts(find(page, "CurrentNodeTile")).value(0), "未选择");
}

}  // namespace
