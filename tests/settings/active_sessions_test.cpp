// The devices page: its texts by the clock seam and platform, the layout of
// the answers a server may give, and ending sessions of a second real socket
// of the same account on the devserver.
#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QWebSocket>

#include "settings/active_sessions_page.h"
#include "settings/settings_rows.h"
#include "settings_fixture.h"
#include "ui/alert_dialog.h"
#include "ui/modal_layer.h"

using namespace zelvora;
using namespace zelvora::settings;
using namespace zelvora::test;

namespace {

// Milliseconds in one minute. It is 64 bits wide because products such as 30 * 24 * 60 * kMin,
// 2,592,000,000, do not fit a 32-bit int.
constexpr qint64 kMin = 60'000;

// Checks both sides of the first limit: 4 min 59 s ago still reads as just online, exactly 5 min
// ago reads as minutes. A time ahead of the clock also counts as just online, and an absent time
// gives an empty text.
TEST(ActiveTimeLabel, AgesByTheClockSeam) {
    // Noon local time, so day arithmetic never crosses a daylight-saving jump at midnight.
    const qint64 now = QDateTime(QDate(2026, 3, 20), QTime(12, 0)).toMSecsSinceEpoch();
    // The clock lives on this stack frame and is installed globally, so it has to be taken out
    // again before the test returns. The loop uses EXPECT, which never leaves early, so the reset
    // at the end is reached even when a case fails.
    ManualClock clock(now, 1);
    Clock::setCurrent(&clock);
    // The expected date is worked out in local time: 30 days before 20 March 2026 is 18 February,
    // so the label should be "2/18". Starting from noon, a one-hour clock change would still leave
    // it on the same day.
    const QDate thirtyDaysAgo =
        QDateTime::fromMSecsSinceEpoch(now - 30 * 24 * 60 * kMin).toLocalTime().date();
    const struct {
        std::optional<qint64> at;
        QString text;
    } cases[] = {
        {std::nullopt, ""},
        {now + 10 * kMin, "刚刚在线"},
        {now - (5 * kMin - 1000), "刚刚在线"},
        {now - 5 * kMin, "5 分钟前"},
        {now - 59 * kMin, "59 分钟前"},
        {now - 23 * 60 * kMin, "23 小时前"},
        {now - 29 * 24 * 60 * kMin, "29 天前"},
        {now - 30 * 24 * 60 * kMin,
         QString::number(thirtyDaysAgo.month()) + "/" + QString::number(thirtyDaysAgo.day())},
    };
    // On failure the age is printed in seconds: the case ten minutes ahead prints -600, and an
    // absent time prints -1.
    for (const auto& c : cases)
        EXPECT_EQ(activeTimeLabel(c.at), c.text) << (c.at ? (now - *c.at) / 1000 : -1) << " s ago";
    Clock::setCurrent(nullptr);
}

// The label alone cannot show that matching is case sensitive, because "iOS" falls through and is
// shown as given, which looks just like the label for "ios". The icon tells them apart: the
// unknown name gets the plain square. An absent platform gets the word "unknown".
TEST(PlatformTexts, ExactLowerCaseNamesOnly) {
    const struct {
        std::optional<QString> platform;
        const char* label;
        const char* icon;
    } cases[] = {
        {QStringLiteral("ios"), "iOS", "📱"},
        {QStringLiteral("android"), "Android", "📱"},
        {QStringLiteral("macos"), "macOS", "🖥"},
        {QStringLiteral("windows"), "Windows", "🖥"},
        {QStringLiteral("linux"), "Linux", "🖥"},
        {QStringLiteral("web"), "Web", "🌐"},
        {QStringLiteral("iOS"), "iOS", "▢"},
        {QStringLiteral("tv"), "tv", "▢"},
        {std::nullopt, "unknown", "▢"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platformLabel(c.platform), QString::fromUtf8(c.label))
            << c.platform.value_or("(absent)").toStdString();
        EXPECT_EQ(platformIcon(c.platform), QString::fromUtf8(c.icon))
            << c.platform.value_or("(absent)").toStdString();
    }
}

// The session rows are painted by list views and are not widgets, so these helpers read them
// through model roles and click them by computed positions. Headings, notes and the button for all
// sessions are real widgets and are looked up in the page's column.
class ActiveSessionsTest : public SettingsFixture {
protected:
    // Returns as soon as the page is pushed, without waiting for the server's list. A test has to
    // wait, with shown() or on the number of sessions, before it looks at rows.
    ActiveSessionsPage* openPage() {
        showWindow(false);
        auto* page = new ActiveSessionsPage(&sync());
        nav->push(slideRoute(page));
        return page;
    }
    // Waits for the page to show an answer (not loading).
    bool shown(ActiveSessionsPage* page) {
        return waitUntil([page] { return !page->loading(); }, 20'000);
    }
    // Collects the section headings by their text, in the order the search finds them. Labels with
    // an object name are passed over, so another label with the same words is not taken for a
    // heading. isVisibleTo asks whether the label would show along with the page, so it does not
    // depend on the page being on screen yet.
    static QStringList captions(ActiveSessionsPage* page) {
        QStringList out;
        for (QLabel* l : page->column()->findChildren<QLabel*>())
            if (l->isVisibleTo(page) && (l->text() == "当前设备" || l->text() == "其他设备") &&
                l->objectName().isEmpty())
                out.append(l->text());
        return out;
    }
    // A painted row: its list and its index there.
    struct Row {
        SessionListView* list = nullptr;
        // Good only until the model changes. After a new answer, call rows() again instead of
        // keeping old entries.
        QModelIndex index;
    };
    // Every row shown, current section first, in order.
    static QList<Row> rows(ActiveSessionsPage* page) {
        QList<Row> out;
        // A list may be null or hidden when its section has no sessions, and then it adds no rows.
        // This lets a test count rows without first asking which sections exist.
        for (SessionListView* list : {page->currentList(), page->otherList()}) {
            if (!list || !list->isVisibleTo(page)) continue;
            for (int i = 0; i < list->model()->rowCount(); ++i)
                out.append({list, list->model()->index(i, 0)});
        }
        return out;
    }
    // Lets tests name a part of a row as if it were a widget and turns that name into the model
    // role that holds its text. A name outside the four below maps to -1 and gives an empty
    // string.
    static QString rowText(const Row& row, const char* name) {
        const QByteArray key(name);
        const int role = key == "SessionDeviceName"      ? SessionListModel::NameRole
                         : key == "SessionPlatformBadge" ? SessionListModel::PlatformLabelRole
                         : key == "SessionPlatformIcon"  ? SessionListModel::PlatformIconRole
                         : key == "SessionSecondLine"    ? SessionListModel::SecondLineRole
                                                         : -1;
        return role < 0 ? QString() : row.index.data(role).toString();
    }
    // The centre of a row's painted end button, in its list's viewport.
    static QPoint endButtonCentre(const Row& row) {
        // Takes the rectangle from the delegate itself, so the click follows the button if its
        // place in the row changes. visualRect is in viewport coordinates, so the click must go to
        // the viewport, and the row must be scrolled into view first.
        return SessionRowDelegate::endButtonRect(row.list->visualRect(row.index)).center();
    }
    // Returns the first widget of that name that would show with the page, or null. Tests use null
    // as the proof that a part is absent, so a widget that exists but is hidden counts as absent
    // too.
    static QWidget* visible(ActiveSessionsPage* page, const char* name) {
        for (QWidget* w : page->column()->findChildren<QWidget*>(QString::fromLatin1(name)))
            if (w->isVisibleTo(page)) return w;
        return nullptr;
    }
    // Looks only at the topmost modal layer, and gives null when there is none or when it holds
    // something other than an alert. Tests therefore wait for non-null after asking to end a
    // session, and for null after cancelling.
    static ui::AlertDialog* shownAlert() {
        ui::ModalLayer* layer = ui::ModalLayer::top();
        return layer ? qobject_cast<ui::AlertDialog*>(layer->content()) : nullptr;
    }
    // Answers the page with `frame` as the server would, and waits for it.
    void answer(ActiveSessionsPage* page, const QJsonObject& frame) {
        ASSERT_GT(server->pushToUser(alice, frame), 0);
        ASSERT_TRUE(waitUntil([&] {
            // A frame without "data" yields an empty array here, so it is matched by a page with
            // no sessions.
            const QJsonArray data = frame.value("data").toArray();
            return !page->loading() && page->sessions().size() == data.size();
        })) << "the page did not take the answer";
        // Lets events already queued by the new list, such as layout requests, run before the
        // caller looks at widgets and row positions.
        QCoreApplication::processEvents();
    }
};

// Goes through three kinds of answer on one page: the server's own with only this client, a pushed
// one with no current session, and empty ones. The sections, the note and the button for all
// sessions must follow each change.
TEST_F(ActiveSessionsTest, AnswersAreLaidOutByTheCurrentFlag) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    ActiveSessionsPage* page = openPage();
    ASSERT_TRUE(shown(page)) << "the server's own answer never came";
    // Opening the page asks for the list exactly once.
    EXPECT_EQ(server->framesFromUser(alice, "get_active_sessions").size(), 1);
    // The server's real answer: this client alone, marked current.
    ASSERT_EQ(page->sessions().size(), 1);
    EXPECT_EQ(captions(page), QStringList{"当前设备"});
    ASSERT_EQ(rows(page).size(), 1);
    EXPECT_EQ(rowText(rows(page).first(), "SessionSecondLine"), "当前设备");
    // The note and the button exclude each other here: with only the current session there is a
    // note and nothing to end.
    EXPECT_NE(visible(page, "NoOtherSessions"), nullptr);
    EXPECT_EQ(visible(page, "TerminateAllOtherSessions"), nullptr);
    EXPECT_TRUE(rowText(rows(page).first(), "SessionDeviceName").size() > 0);
    EXPECT_TRUE(
        rows(page).first().index.data(SessionListModel::TerminateNameRole).toString().isEmpty())
        << "the current session has no end button";

    const qint64 now = clock.nowMs();
    const QJsonObject response{{"type", "active_sessions_response"},
                               {"data", QJsonArray{
                                            QJsonObject{{"id", "1"},
                                                        {"deviceName", "<b>Lab</b> PC"},
                                                        {"platform", "iOS"},
                                                        {"ip", "10.0.0.9"},
                                                        {"isCurrent", false}},
                                            QJsonObject{{"id", "2"},
                                                        {"platform", "linux"},
                                                        {"lastActiveAt", now - 7 * kMin},
                                                        {"ip", "10.0.0.7"}},
                                        }}};
    answer(page, response);
    EXPECT_EQ(captions(page), QStringList{"其他设备"});
    EXPECT_EQ(visible(page, "NoOtherSessions"), nullptr) << "no note without a current session";
    EXPECT_NE(visible(page, "TerminateAllOtherSessions"), nullptr);
    // Fetched anew, since the rows of the first answer were replaced.
    QList<Row> shownRows = rows(page);
    ASSERT_EQ(shownRows.size(), 2) << "absent or false isCurrent is another device";
    // Server order; names and addresses as plain text; "iOS" is not "ios".
    EXPECT_EQ(rowText(shownRows[0], "SessionSecondLine"), " · 10.0.0.9");
    EXPECT_EQ(rowText(shownRows[0], "SessionPlatformBadge"), "iOS");
    EXPECT_EQ(rowText(shownRows[0], "SessionPlatformIcon"), "▢");
    // Painted as given (never read as markup), and read so by a screen reader.
    EXPECT_EQ(rowText(shownRows[0], "SessionDeviceName"), "<b>Lab</b> PC");
    EXPECT_TRUE(
        shownRows[0].index.data(Qt::AccessibleTextRole).toString().startsWith("<b>Lab</b> PC"));
    EXPECT_EQ(rowText(shownRows[1], "SessionDeviceName"), "Unknown Device");
    // The entry was stamped 7 minutes before the fixture's clock, past the 5-minute limit, so the
    // line starts with the minutes and then adds the address.
    EXPECT_EQ(rowText(shownRows[1], "SessionSecondLine"), "7 分钟前 · 10.0.0.7");
    EXPECT_EQ(shownRows[1].index.data(SessionListModel::TerminateNameRole).toString(),
              "终止 Unknown Device 的会话");
    // The button is only painted and has no accessible object of its own, so the row's description
    // carries its text for a screen reader.
    EXPECT_EQ(shownRows[1].index.data(Qt::AccessibleDescriptionRole).toString(),
              "终止 Unknown Device 的会话");

    // The confirmation quotes the row's name; "取消" sends nothing.
    ASSERT_TRUE(waitUntil([&] { return shownRows[1].list->isVisible(); }));
    // The click goes to the viewport because that is the widget which receives mouse events for
    // painted rows.
    QTest::mouseClick(shownRows[1].list->viewport(), Qt::LeftButton, {},
                      endButtonCentre(shownRows[1]));
    ASSERT_TRUE(waitUntil([] { return shownAlert() != nullptr; }));
    EXPECT_EQ(shownAlert()->titleLabel()->text(), "终止会话");
    EXPECT_EQ(shownAlert()->messageLabel()->text(),
              "确定要终止 \"Unknown Device\" 上的会话吗？该设备将被强制下线。");
    EXPECT_EQ(shownAlert()->confirmButton()->text(), "终止");
    QTest::mouseClick(shownAlert()->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([] { return shownAlert() == nullptr; }));
    // Nothing can be waited for when nothing should happen, so a wrongly sent frame gets this long
    // to reach the server before the check.
    pump(100);
    EXPECT_TRUE(server->framesFromUser(alice, "terminate_session").isEmpty());

    // An empty answer and one without "data": nothing at all.
    for (const QJsonObject& empty :
         {QJsonObject{{"type", "active_sessions_response"}, {"data", QJsonArray{}}},
          QJsonObject{{"type", "active_sessions_response"}}}) {
        // From two rows down to none: headings, note and button must all go, not only the rows.
        answer(page, empty);
        EXPECT_TRUE(captions(page).isEmpty());
        EXPECT_TRUE(rows(page).isEmpty());
        EXPECT_EQ(visible(page, "NoOtherSessions"), nullptr);
        EXPECT_EQ(visible(page, "TerminateAllOtherSessions"), nullptr);
    }
}

// A second socket of the same account, signed in with its own device.
class SecondDevice {
public:
    SecondDevice(const QString& url, const QString& token,
                 const QString& deviceId = QStringLiteral("second-device"),
                 const QString& deviceName = QStringLiteral("Second PC")) {
        // The socket is both sender and context, so the handler is dropped with it. Every text
        // frame is kept as a parsed object, in order of arrival, for got() to search.
        QObject::connect(&socket, &QWebSocket::textMessageReceived, &socket,
                         [this](const QString& text) {
                             received.append(QJsonDocument::fromJson(text.toUtf8()).object());
                         });
        // The auth frame goes out as soon as the connection stands. A test waits for
        // "auth_success" before it relies on the session being known to the server.
        QObject::connect(
            &socket, &QWebSocket::connected, &socket, [this, token, deviceId, deviceName] {
                socket.sendTextMessage(
                    QString::fromUtf8(QJsonDocument(QJsonObject{{"type", "auth"},
                                                                {"token", token},
                                                                {"deviceId", deviceId},
                                                                {"deviceName", deviceName},
                                                                {"platform", "windows"}})
                                          .toJson(QJsonDocument::Compact)));
            });
        // Opened last, with both handlers in place, so neither the connection nor an early frame
        // can be missed.
        socket.open(QUrl(url));
    }
    // Searches everything received so far and nothing is ever removed, so a type once seen stays
    // true. This suits waiting for a frame as well as checking at the end that one never came.
    bool got(const QString& type) const {
        for (const QJsonObject& f : received)
            if (f.value("type").toString() == type) return true;
        return false;
    }
    QWebSocket socket;
    QList<QJsonObject> received;
};

// Runs the whole path with a real second socket: both sessions are listed, the confirmation is
// accepted, the other device is told and cut off, and the page asks for the list again.
TEST_F(ActiveSessionsTest, EndingTheOtherDevicesOfTheAccount) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    SecondDevice second(server->wsUrl(), server->issueToken(alice, "second-device"));
    // The second device must be signed in before the page opens, because the page's first request
    // should already find both sessions.
    ASSERT_TRUE(waitUntil([&] { return second.got("auth_success"); }))
        << "the second device never signed in";
    ActiveSessionsPage* page = openPage();
    ASSERT_TRUE(waitUntil([&] { return !page->loading() && page->sessions().size() == 2; }))
        << "both sessions were not listed";
    EXPECT_EQ(captions(page), (QStringList{"当前设备", "其他设备"}));
    QList<Row> shownRows = rows(page);
    ASSERT_EQ(shownRows.size(), 2);
    EXPECT_EQ(rowText(shownRows[1], "SessionDeviceName"), "Second PC");
    EXPECT_EQ(rowText(shownRows[1], "SessionPlatformBadge"), "Windows");
    // Only the end is compared, as the part before it depends on how long ago the device was
    // active. The address is loopback because the second socket connects from this machine.
    EXPECT_TRUE(rowText(shownRows[1], "SessionSecondLine").endsWith(" · 127.0.0.1"))
        << rowText(shownRows[1], "SessionSecondLine").toStdString();

    auto* all = qobject_cast<QAbstractButton*>(visible(page, "TerminateAllOtherSessions"));
    ASSERT_NE(all, nullptr);
    // mouseClick aims at the middle of the widget, so the button must be shown and have a width
    // first.
    ASSERT_TRUE(waitUntil([&] { return all->isVisible() && all->width() > 0; }));
    QTest::mouseClick(all, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([] { return shownAlert() != nullptr; }));
    EXPECT_EQ(shownAlert()->titleLabel()->text(), "终止所有其他会话");
    EXPECT_EQ(shownAlert()->messageLabel()->text(), "确定要终止所有其他设备上的会话吗？");
    EXPECT_EQ(shownAlert()->confirmButton()->text(), "全部终止");
    // The loading state after the terminate answer may be over before a wait could notice it, so
    // it is sampled at the moment the frame arrives.
    bool sawLoading = false;
    // Connected after the page was built. Qt calls slots in the order they were connected, so a
    // page listening to the same signal has already handled the frame when this one looks.
    QObject::connect(&sync(), &sync::SyncService::sessionEvents, page, [&](const QJsonObject& f) {
        if (f.value("type").toString() == "all_other_sessions_terminated")
            sawLoading = page->loading();
    });
    QTest::mouseClick(shownAlert()->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return second.got("force_offline"); }))
        << "the other device was not told";
    // Being told and being disconnected are separate steps, so the closed socket is checked after
    // the frame.
    ASSERT_TRUE(waitUntil([&] {
        return second.socket.state() == QAbstractSocket::UnconnectedState;
    })) << "the other device's socket stayed open";
    // Going from two sessions to one needs a fresh answer, which shows that the page asked again.
    ASSERT_TRUE(waitUntil([&] { return !page->loading() && page->sessions().size() == 1; }))
        << "the list was not asked for again";
    EXPECT_TRUE(sawLoading) << "the page did not show its indicator after the terminate answer";
    EXPECT_EQ(captions(page), QStringList{"当前设备"});
    EXPECT_NE(visible(page, "NoOtherSessions"), nullptr);
}

// The confirmation must hold on to the session it was opened for, not to its row number. With two
// other devices swapped while the dialog is open, acting on the row would end the wrong one.
TEST_F(ActiveSessionsTest, TheKeyboardEndsTheChosenSessionEvenAfterTheListChanged) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    SecondDevice second(server->wsUrl(), server->issueToken(alice, "second-device"));
    SecondDevice third(server->wsUrl(), server->issueToken(alice, "third-device"), "third-device",
                       "Third PC");
    ASSERT_TRUE(waitUntil([&] { return second.got("auth_success") && third.got("auth_success"); }))
        << "the other devices never signed in";
    ActiveSessionsPage* page = openPage();
    ASSERT_TRUE(waitUntil([&] { return !page->loading() && page->sessions().size() == 3; }))
        << "all three sessions were not listed";
    SessionListView* others = page->otherList();
    ASSERT_NE(others, nullptr);
    ASSERT_EQ(others->model()->rowCount(), 2);
    // The test does not assume in which order the server lists the devices, so it finds the row by
    // name. It stays -1 if the name is missing.
    int thirdRow = -1;
    for (int i = 0; i < 2; ++i)
        if (others->model()->index(i, 0).data(SessionListModel::NameRole) == "Third PC")
            thirdRow = i;
    ASSERT_GE(thirdRow, 0);
    // Copied before the list changes, since its id is what the sent frame is compared with at the
    // end.
    const QJsonObject thirdSession =
        others->model()->index(thirdRow, 0).data(SessionListModel::SessionRole).toJsonObject();
    ASSERT_TRUE(waitUntil([&] { return others->isVisible(); }));

    // Choose the row by keyboard and ask to end it.
    others->setFocus();
    others->setCurrentIndex(others->model()->index(thirdRow, 0));
    // Delete on the current row opens the same confirmation as the painted button.
    QTest::keyClick(others, Qt::Key_Delete);
    ASSERT_TRUE(waitUntil([] { return shownAlert() != nullptr; }));
    EXPECT_EQ(shownAlert()->messageLabel()->text(),
              "确定要终止 \"Third PC\" 上的会话吗？该设备将被强制下线。");

    // Meanwhile the list changes under the dialog: the other rows swap places.
    QJsonArray swapped;
    // Prepending each entry reverses the list: A, B, C becomes C, B, A. Wherever the current
    // session stands, the two others change places.
    for (const QJsonObject& s : page->sessions()) swapped.prepend(s);
    ASSERT_GT(server->pushToUser(
                  alice, QJsonObject{{"type", "active_sessions_response"}, {"data", swapped}}),
              0);
    // The number of sessions stays at three, so the wait looks at the first entry, which the
    // reversal is bound to change.
    ASSERT_TRUE(waitUntil([&] { return page->sessions().first() == swapped.first().toObject(); }))
        << "the changed list never arrived";
    QCoreApplication::processEvents();
    ASSERT_NE(page->otherList(), nullptr);
    // Proves the setup: the old row number now belongs to the other device. Without this the test
    // could pass with a dialog that remembers only the row.
    EXPECT_NE(page->otherList()->model()->index(thirdRow, 0).data(SessionListModel::NameRole),
              "Third PC")
        << "the rows did not move";

    // The new list must not close the dialog or replace its question.
    ASSERT_NE(shownAlert(), nullptr);
    QTest::mouseClick(shownAlert()->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return third.got("force_offline"); }))
        << "the chosen device was not ended";
    const QList<QJsonObject> sent = server->framesFromUser(alice, "terminate_session");
    ASSERT_EQ(sent.size(), 1);
    // The id taken before the swap has to be the one sent, in a single frame.
    EXPECT_EQ(sent.first().value("sessionId"), thirdSession.value("id"));
    ASSERT_TRUE(waitUntil([&] { return !page->loading() && page->sessions().size() == 2; }))
        << "the list was not asked for again";
    // The second device now sits in the chosen row, so it is the one a mistake would hit. It must
    // have heard nothing and still be connected.
    EXPECT_FALSE(second.got("force_offline")) << "the row that moved into its place was ended";
    EXPECT_EQ(second.socket.state(), QAbstractSocket::ConnectedState);
}

TEST_F(ActiveSessionsTest, ALongListScrollsInItsCardAndEveryRowStaysReachable) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    ActiveSessionsPage* page = openPage();
    ASSERT_TRUE(shown(page));
    // One current session and a hundred others, 101 in all; only the others belong to the list
    // that has to scroll.
    QJsonArray data{QJsonObject{{"id", "me"}, {"deviceName", "This PC"}, {"isCurrent", true}}};
    for (int i = 1; i <= 100; ++i)
        data.append(QJsonObject{{"id", QString("s%1").arg(i)},
                                {"deviceName", QString("Device %1").arg(i)},
                                {"platform", "web"},
                                {"ip", QString("10.0.1.%1").arg(i)}});
    answer(page, QJsonObject{{"type", "active_sessions_response"}, {"data", data}});
    SessionListView* others = page->otherList();
    ASSERT_NE(others, nullptr);
    ASSERT_EQ(others->model()->rowCount(), 100);
    ASSERT_TRUE(waitUntil([&] { return others->isVisible(); }));
    // Compared with the height of all hundred rows together: a smaller view has to scroll.
    EXPECT_LT(others->height(), 100 * SessionRowDelegate::rowHeight())
        << "the card grew with every row";

    // A screen reader reads each row by its device, platform and address.
    QAccessibleInterface* listAcc = QAccessible::queryAccessibleInterface(others);
    ASSERT_NE(listAcc, nullptr);
    QStringList names;
    for (int i = 0; i < listAcc->childCount(); ++i)
        if (QAccessibleInterface* child = listAcc->child(i))
            names.append(child->text(QAccessible::Name));
    EXPECT_TRUE(names.contains("Device 1, Web,  · 10.0.1.1"))
        << names.join(" | ").left(300).toStdString();

    // The last row by keyboard: End, then Enter asks about that device.
    others->setFocus();
    others->setCurrentIndex(others->model()->index(0, 0));
    // Starting from row 0, End must reach row 99, so the keyboard gets to rows that are out of
    // view.
    QTest::keyClick(others, Qt::Key_End);
    ASSERT_EQ(others->currentIndex().row(), 99);
    QTest::keyClick(others, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([] { return shownAlert() != nullptr; }));
    EXPECT_EQ(shownAlert()->messageLabel()->text(),
              "确定要终止 \"Device 100\" 上的会话吗？该设备将被强制下线。");
    // Cancelled so that the mouse path below is the only one to send; the later count of exactly
    // one frame depends on it.
    QTest::mouseClick(shownAlert()->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([] { return shownAlert() == nullptr; }));

    // The painted button of a row scrolled into view, by mouse: that row's id goes out.
    const QModelIndex row = others->model()->index(99, 0);
    // Only a row in view has a rectangle inside the viewport, and a click outside it would not
    // reach the button.
    others->scrollTo(row);
    QCoreApplication::processEvents();
    // Checked before clicking, with the sizes in the message, so a layout problem is not mistaken
    // for a button that does nothing.
    ASSERT_TRUE(others->viewport()->rect().contains(endButtonCentre(Row{others, row})))
        << others->visualRect(row).y() << " " << others->visualRect(row).width() << " in "
        << others->viewport()->width() << "x" << others->viewport()->height();
    QTest::mouseClick(others->viewport(), Qt::LeftButton, {}, endButtonCentre(Row{others, row}));
    ASSERT_TRUE(waitUntil([] { return shownAlert() != nullptr; }));
    QTest::mouseClick(shownAlert()->confirmButton(), Qt::LeftButton);
    // The ids in this list are made up by the test, so it stops at the frame that went out and
    // does not wait for a session to end.
    ASSERT_TRUE(waitUntil([&] {
        return server->framesFromUser(alice, "terminate_session").size() == 1;
    })) << "no terminate frame reached the server";
    EXPECT_EQ(server->framesFromUser(alice, "terminate_session").first().value("sessionId"),
              "s100");
}

// The page lists only the user's own sessions, so this test opens no page and sends the frame
// straight through Alice's socket. It checks the server's side of the rule.
TEST_F(ActiveSessionsTest, ASessionOfAnotherAccountCannotBeEnded) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    SecondDevice bobs(server->wsUrl(), server->issueToken(bob, "bobs-device"));
    ASSERT_TRUE(waitUntil([&] { return bobs.got("auth_success"); }));
    // Read from the frames the server recorded for Bob, whose auth frame has already been
    // answered. 0 means none was found.
    int bobSession = 0;
    for (const RecordedFrame& f : server->frames())
        if (f.userId == bob) bobSession = f.sessionId;
    ASSERT_NE(bobSession, 0);
    sync().socket().send(
        QJsonObject{{"type", "terminate_session"}, {"sessionId", QString::number(bobSession)}});
    // Waits until the server has the frame; otherwise the silence checked below could just mean
    // that it had not arrived yet.
    ASSERT_TRUE(
        waitUntil([&] { return server->framesFromUser(alice, "terminate_session").size() == 1; }));
    // Time for a wrong force_offline to reach Bob before its absence is checked.
    pump(200);
    EXPECT_FALSE(bobs.got("force_offline"));
    EXPECT_EQ(bobs.socket.state(), QAbstractSocket::ConnectedState);
}

}  // namespace
