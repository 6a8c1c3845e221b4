// The publish page offscreen against the devserver: real re-encoding, real
// presigned uploads into its object store and the real publish request. The
// picker and the position service are stand-ins (no dialog or GPS here).

#include <QAccessible>
#include <QApplication>
#include <QCoroTimer>
#include <QImage>
#include <QJsonArray>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include "moments/moments_badge.h"
#include "moments/publish_moment_page.h"
#include "moments_fixture.h"
#include "net/upload_service.h"
#include "platform/clock.h"
#include "platform/image_picker.h"
#include "platform/location_service.h"
#include "platform/preferences.h"
#include "ui/modal_layer.h"
#include "ui/toast.h"
#include "ui/toast_view.h"
#include "ui/widgets/action_sheet.h"

namespace zelvora::test {
namespace {

using moments::PublishMomentPage;

// Checks the page that publishes a moment, from picking pictures and a place to the request the
// server receives. Two test doubles replace the picker and the location service: they answer from
// fields a test sets and log what the page asked. The fixture installs them as the process-wide
// current ones, and open() builds the page over the real upload and moment services. A test then
// works the page and compares toasts, recorded requests and stored objects with what it expects.
// The doubles are fixture members, so TearDown deletes the page and uninstalls them before they
// go.
class PublishTestPicker : public ImagePicker {
public:
    QCoro::Task<std::optional<QString>> pickImage() override { co_return std::nullopt; }
    // Notes the limit but does not obey it, so a test can hand the page more files than it asked
    // for and see it cut the list.
    QCoro::Task<QStringList> pickImages(int max) override {
        limits.append(max);
        co_return files;
    }
    // Answer of the next picks, kept until a test changes it. An empty list stands for a cancel.
    QStringList files;
    // One entry for each call, so its size also tells how often the picker was opened.
    QList<int> limits;
};

// Each method adds a short tag to calls before answering, so a test can compare the whole sequence
// and see at which step the page stopped.
class PublishTestLocation : public LocationService {
public:
    QCoro::Task<bool> serviceEnabled() override {
        calls.append("enabled");
        co_return enabled;
    }
    QCoro::Task<LocationPermission> checkPermission() override {
        calls.append("check");
        co_return checked;
    }
    QCoro::Task<LocationPermission> requestPermission() override {
        calls.append("request");
        co_return requested;
    }
    QCoro::Task<std::optional<GeoPosition>> lastKnownPosition() override {
        calls.append("last");
        co_return last;
    }
    QCoro::Task<tl::expected<GeoPosition, QString>> currentPosition(LocationAccuracy accuracy,
                                                                    int timeoutMs) override {
        const bool high = accuracy == LocationAccuracy::high;
        // The tag holds the accuracy and the time limit the page passed, for example "high 15000".
        calls.append(QStringLiteral("%1 %2").arg(high ? "high" : "medium").arg(timeoutMs));
        // Three outcomes: a position succeeds at once, an error fails at once, and an empty
        // optional leaves the page waiting until its own limit ends the wait.
        const std::optional<tl::expected<GeoPosition, QString>> answer = high ? highFix : mediumFix;
        if (answer) co_return *answer;
        // No answer for a long time: the page's own limit ends the wait.
        co_await QCoro::sleepFor(std::chrono::seconds(20));
        co_return tl::unexpected(QStringLiteral("late"));
    }
    // Ignores the coordinates and returns whatever place holds, which is an error unless a test
    // sets it.
    QCoro::Task<tl::expected<GeoPlace, QString>> reverseGeocode(double, double) override {
        calls.append("geocode");
        co_return place;
    }

    bool enabled = true;
    LocationPermission checked = LocationPermission::granted;
    LocationPermission requested = LocationPermission::granted;
    // Empty by default, which sends the page on to ask for a current position.
    std::optional<GeoPosition> last;
    std::optional<tl::expected<GeoPosition, QString>> highFix;
    std::optional<tl::expected<GeoPosition, QString>> mediumFix;
    tl::expected<GeoPlace, QString> place = tl::unexpected(QStringLiteral("no geocoder"));
    QStringList calls;
};

class PublishMomentTest : public MomentsFixture {
protected:
    void SetUp() override {
        MomentsFixture::SetUp();
        uploads = std::make_unique<UploadService>(*api);
        prefs = std::make_unique<Preferences>(dir.filePath("prefs.ini"), QString());
        // Both setters take pointers to members of this fixture, so they must be set back before
        // the fixture is destroyed.
        ImagePicker::setCurrent(&picker);
        LocationService::setCurrent(&location);
        window.resize(420, 800);
        window.show();
    }
    void TearDown() override {
        // The page goes first, as it holds plain pointers to the services and the preferences; the
        // pump then runs events it left behind.
        delete page;
        pump(50);
        ImagePicker::setCurrent(nullptr);
        LocationService::setCurrent(nullptr);
        // Done for every test, though only some install the clock, so none can leave a pointer to
        // a destroyed clock behind.
        Clock::setCurrent(nullptr);
        // The upload service was built on the API client, which the base TearDown destroys, so it
        // has to go before that call.
        uploads.reset();
        MomentsFixture::TearDown();
    }
    // Returns right after showing the page and waits for nothing, so tests wait for the effects
    // they need.
    PublishMomentPage* open(bool dialog = false) {
        moments::PublishMomentContext ctx;
        ctx.service = service.get();
        ctx.uploads = uploads.get();
        ctx.prefs = prefs.get();
        page = new PublishMomentPage(dialog, ctx, &window);
        page->resize(window.size());
        page->show();
        return page;
    }
    // Distinct small JPEG files, as a camera would leave them.
    QStringList pictures(int n) {
        // Width and hue change with i, so the files of one call differ in content and a swapped
        // upload shows. The running number in the name keeps a later call from overwriting earlier
        // files: two calls for one picture give pic-0-0 and pic-1-0.
        QStringList out;
        for (int i = 0; i < n; ++i) {
            QImage image(64 + i, 48, QImage::Format_RGB32);
            image.fill(QColor::fromHsv((i * 37) % 360, 200, 200));
            const QString path = dir.filePath(QStringLiteral("pic-%1-%2.jpg").arg(made_++).arg(i));
            EXPECT_TRUE(image.save(path, "jpg"));
            out.append(path);
        }
        return out;
    }
    // Picks n new files through the page, which must be open. The page holds nine at most, so
    // after 8 pictures another 3 would give 9.
    void addPictures(int n) {
        picker.files = pictures(n);
        const int before = int(page->images().size());
        await(page->pickMomentImages());
        ASSERT_EQ(page->images().size(), std::min(9, before + n));
    }
    QString toastMessage() const {
        auto* toast = qobject_cast<ToastView*>(currentToast());
        return toast ? toast->message() : QString();
    }
    QList<RecordedRequest> publishes() const { return requestsTo("/api/moments/publish"); }
    int presigns() const { return int(requestsTo("/api/upload/direct/presign").size()); }
    // Object uploads lie outside "/appserver", so requestsTo() cannot find them and the raw
    // request list is searched.
    int puts() const {
        int n = 0;
        for (const RecordedRequest& r : server->requests())
            if (r.method == "PUT" && r.path.startsWith("/objects/")) ++n;
        return n;
    }
    // Finds the stored bytes by the key after "/objects/", which is 9 characters long: a path
    // /objects/a/b.jpg gives the key a/b.jpg.
    QByteArray objectOf(const QString& url) const {
        const QString path = QUrl(url).path();
        return server->object(path.mid(path.indexOf("/objects/") + 9));
    }
    // Asks Qt's accessibility interface, so it returns what a screen reader would read and not
    // just the widget's own property.
    QString accessibleName(QWidget* w) const {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        return a ? a->text(QAccessible::Name) : QString();
    }

    std::unique_ptr<UploadService> uploads;
    std::unique_ptr<Preferences> prefs;
    PublishTestPicker picker;
    PublishTestLocation location;
    // Position time limits run ten times faster (toasts too).
    ManualClock clock{1'700'000'000'000, 10};
    QWidget window;
    QPointer<PublishMomentPage> page;
    int made_ = 0;
};

TEST_F(PublishMomentTest, TrimBlankLinesKeepsTheMiddle) {
    // Whole blank lines go from both ends, also those of spaces or tabs. Spaces inside a kept line
    // and blank lines between kept ones stay, so a plain trim of the string would fail the "  x  "
    // case.
    const QList<std::pair<QString, QString>> cases{
        {"", ""},       {" \n\t\n  ", ""},  {"\n\n  a\n\nb  \n\n", "  a\n\nb  "},
        {"one", "one"}, {"  x  ", "  x  "}, {"a\n \nb", "a\n \nb"},
    };
    for (const auto& [in, out] : cases) {
        SCOPED_TRACE(in.toStdString());
        EXPECT_EQ(PublishMomentPage::trimBlankLines(in), out);
    }
}

TEST_F(PublishMomentTest, BlankTextWithoutPicturesSendsNothing) {
    open();
    page->textField()->setPlainText("  \n \n ");
    // The check for an empty form is made on the press, which is how the user gets to see the
    // reason.
    ASSERT_TRUE(page->publishButton()->isEnabled()) << "never disabled for an empty form";
    page->publishButton()->click();
    // Leaves time for a request that must not come.
    pump(100);
    EXPECT_EQ(toastMessage(), QStringLiteral("不能发表空白动态"));
    EXPECT_FALSE(page->isPublishing());
    EXPECT_TRUE(publishes().isEmpty());
    EXPECT_EQ(presigns(), 0);
}

// The same kind of blank text is accepted once there is a picture, and it goes out as an empty
// string and not as the raw line breaks.
TEST_F(PublishMomentTest, BlankLinesAndOnePictureSendAnEmptyTextAndOneImage) {
    open();
    addPictures(1);
    page->textField()->setPlainText("\n\n  \n");
    // Connected before the submit, since the signal comes while the task runs. Its argument is
    // true after a successful post and false when the form is cancelled.
    QSignalSpy finished(page, &PublishMomentPage::finished);
    await(page->submitMoment());
    ASSERT_EQ(finished.count(), 1);
    EXPECT_TRUE(finished.first().first().toBool());
    ASSERT_EQ(publishes().size(), 1);
    const QJsonObject body = bodyOf(publishes().first());
    EXPECT_EQ(body.value("content").toString(), "");
    EXPECT_EQ(body.value("visibilityType").toString(), "public");
    EXPECT_EQ(body.value("visibilityList").toArray(), QJsonArray());
    EXPECT_FALSE(body.contains("location"));
    const QJsonArray medias = body.value("medias").toArray();
    ASSERT_EQ(medias.size(), 1);
    const QJsonObject media = medias.first().toObject();
    EXPECT_EQ(media.value("type").toString(), "IMAGE");
    // The default of -1 tells a missing field from a real 0.
    EXPECT_EQ(media.value("sortOrder").toInt(-1), 0);
    EXPECT_FALSE(media.contains("thumbnailUrl"));
    // The stored object must equal the page's own file byte for byte, so nothing changes the
    // picture between the page's list and the store.
    EXPECT_EQ(objectOf(media.value("url").toString()), [&] {
        QFile f(page->images().first());
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }());
    EXPECT_EQ(toastMessage(), QStringLiteral("发表成功"));
    // Stored upper case and shown to its author.
    const auto mine = await(service->fetchUserMoments(alice, 0));
    ASSERT_TRUE(mine.has_value());
    ASSERT_EQ(mine->size(), 1);
    EXPECT_EQ(mine->first().visibilityType, "PUBLIC");
}

TEST_F(PublishMomentTest, ThePickerIsAskedForWhatFits) {
    open();
    addPictures(8);
    // An empty page asks for all nine; with eight pictures in place the next request is for 9 - 8
    // = 1.
    ASSERT_EQ(picker.limits, (QList<int>{9}));
    ASSERT_NE(page->grid()->addTile(), nullptr);
    // More than fits: the first one only.
    picker.files = pictures(3);
    await(page->pickMomentImages());
    EXPECT_EQ(picker.limits.last(), 1);
    EXPECT_EQ(page->images().size(), 9);
    // The add tile disappears at nine, so the limit is reached again below by calling the method
    // itself.
    EXPECT_EQ(page->grid()->addTile(), nullptr);
    EXPECT_EQ(page->grid()->tiles().size(), 9);
    // With nine the picker is not asked again.
    await(page->addMomentMedia());
    // Still the two earlier entries, 9 and 1: the page refuses before it opens the picker.
    EXPECT_EQ(picker.limits.size(), 2);
    EXPECT_EQ(toastMessage(), QStringLiteral("最多只能选择 9 张图片"));
    // Pictures come re-encoded, never as the picked originals.
    for (const QString& f : page->images()) EXPECT_FALSE(f.startsWith(dir.path()));
}

TEST_F(PublishMomentTest, APickerFailureChangesNothing) {
    open();
    addPictures(2);
    const QStringList before = page->images();
    // A file that is no picture fails the pick as a whole.
    const QString junk = dir.filePath("junk.jpg");
    QFile f(junk);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a picture");
    f.close();
    // A good picture comes before the broken one, so a page that added files one by one would keep
    // the first.
    picker.files = {pictures(1).first(), junk};
    await(page->pickMomentImages());
    EXPECT_EQ(toastMessage(), QStringLiteral("选取图片失败，请重试"));
    EXPECT_EQ(page->images(), before);
    // A cancel adds nothing and says nothing.
    picker.files.clear();
    // A marker: if the cancelled pick showed a toast, that one would replace "x".
    showToast(&window, "x");
    await(page->pickMomentImages());
    EXPECT_EQ(toastMessage(), "x");
    EXPECT_EQ(page->images(), before);
}

TEST_F(PublishMomentTest, ReorderedPicturesGoOutInTheNewOrderThreeAtATime) {
    open();
    // Seven pictures leave the add tile in place as a drop target and need more than two batches
    // of three.
    addPictures(7);
    const QStringList original = page->images();
    // Drag the first onto the third: B, C, A, ...
    auto* grid = page->grid();
    auto centre = [&](int i) {
        QWidget* t = grid->tiles().at(i);
        return t->mapToGlobal(t->rect().center());
    };
    // Drives the grid with the steps of a drag: lift takes the tile's index, and dragTo and drop
    // take global positions, which is why centre() maps them.
    grid->lift(0, centre(0));
    ASSERT_NE(grid->liftedCopy(), nullptr);
    EXPECT_EQ(grid->liftedCopy()->size(), QSize(100, 100));
    grid->dragTo(centre(2));
    EXPECT_EQ(grid->hoveredIndex(), 2);
    grid->drop(centre(2));
    // Waited for, because the new order may reach the page after drop() has returned.
    ASSERT_TRUE(waitUntil([&] { return page->images().first() == original.at(1); }));
    QStringList expected = original;
    // Dropping on a tile puts the picture at that tile's index and shifts those between: A B C D
    // becomes B C A D.
    expected.move(0, 2);
    EXPECT_EQ(page->images(), expected);
    // Dropped on itself, on the add tile or outside: nothing moves.
    for (QPoint target : {centre(4), grid->addTile()->mapToGlobal(QPoint(5, 5)),
                          window.mapToGlobal(QPoint(-50, -50))}) {
        // Each round lifts again, as a drop ends the drag whether or not something moved.
        grid->lift(4, centre(4));
        grid->drop(target);
        pump(20);
        EXPECT_EQ(page->images(), expected);
    }
    // C onto A: the last onto the first.
    grid->lift(6, centre(6));
    grid->drop(centre(0));
    // From B C A D E F G the last goes to the front, giving G B C A D E F.
    expected.move(6, 0);
    ASSERT_TRUE(waitUntil([&] { return page->images() == expected; }));
    // By keyboard: the focused tile moves right by one and keeps the focus.
    grid->tiles().at(1)->setFocus();
    QTest::keyClick(grid->tiles().at(1), Qt::Key_Right, Qt::ControlModifier);
    // B moves from index 1 to 2, giving G C B A D E F. The focus follows the picture, so repeated
    // presses keep moving the same one.
    expected.move(1, 2);
    ASSERT_TRUE(waitUntil([&] { return page->images() == expected; }));
    EXPECT_EQ(QApplication::focusWidget(), grid->tiles().at(2));
    EXPECT_EQ(accessibleName(grid->tiles().at(2)), QStringLiteral("图片 3，共 7 张"));

    // Never more than three uploads at once.
    int most = 0;
    // Each object upload is held for 150 ms so that those of a batch overlap; without the delay
    // they might finish one by one and the count would prove nothing.
    server->setRequestDelay(150, "/objects/");
    QObject::connect(server.get(), &DevServer::requestReceived, &window,
                     [&](const QString& method, const QString&) {
                         // Samples the open uploads whenever a PUT arrives, the moment at which
                         // the number can be highest.
                         if (method == "PUT")
                             most = std::max(most, server->openRequests("/objects/"));
                     });
    page->textField()->setPlainText("顺序");
    await(page->submitMoment());
    server->setRequestDelay(0, "/objects/");
    EXPECT_EQ(presigns(), 7);
    // At least seven: each picture needs one upload, and a repeated PUT is allowed here, while the
    // presign requests must be exactly seven.
    EXPECT_GE(puts(), 7);
    EXPECT_LE(most, 3);
    EXPECT_GE(most, 2) << "a batch goes out together";
    ASSERT_EQ(publishes().size(), 1);
    const QJsonArray medias = bodyOf(publishes().first()).value("medias").toArray();
    ASSERT_EQ(medias.size(), 7);
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(medias.at(i).toObject().value("sortOrder").toInt(-1), i);
        QFile f(expected.at(i));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // Compares the bytes too, because correct sort numbers alone would not show that each
        // address belongs to the right picture.
        EXPECT_EQ(objectOf(medias.at(i).toObject().value("url").toString()), f.readAll());
    }
}

// Five pictures make batches of three and two. With the second file gone, the other two of the
// first batch may still ask for an address, so up to two presign requests are allowed.
TEST_F(PublishMomentTest, AFailedFirstBatchStartsNoSecond) {
    open();
    addPictures(5);
    // The second picture vanished before the upload.
    const QString gone = page->images().at(1);
    ASSERT_TRUE(QFile::remove(gone));
    page->textField()->setPlainText("hi");
    await(page->submitMoment());
    EXPECT_EQ(toastMessage(), QStringLiteral("图片上传失败，请检查网络连接"));
    EXPECT_LE(presigns(), 2) << "nothing of the second batch";
    EXPECT_TRUE(publishes().isEmpty());
    EXPECT_FALSE(page->isPublishing());
    // The page keeps all five entries, the vanished one included, and nothing was published.
    EXPECT_EQ(page->images().size(), 5);
}

TEST_F(PublishMomentTest, AnAnswerWithoutAnIdKeepsThePage) {
    open();
    page->textField()->setPlainText("保留");
    // Success without an id counts as a failure, so the page keeps its text and does not report
    // itself finished. The scripted answer serves one request; the second submit reaches the real
    // handler.
    answerNext("/api/moments/publish", 200, R"({"success":true})");
    QSignalSpy finished(page, &PublishMomentPage::finished);
    await(page->submitMoment());
    EXPECT_EQ(toastMessage(), QStringLiteral("发表失败，请稍后重试"));
    EXPECT_EQ(finished.count(), 0);
    EXPECT_EQ(page->textField()->toPlainText(), QStringLiteral("保留"));
    EXPECT_FALSE(page->isPublishing());
    EXPECT_TRUE(page->publishButton()->isEnabled());
    // A second press sends again.
    await(page->submitMoment());
    EXPECT_EQ(finished.count(), 1);
    // Both presses reached the server, but the finished signal came once, for the second.
    EXPECT_EQ(publishes().size(), 2);
}

TEST_F(PublishMomentTest, ClosingWhilePublishingLeavesThePostAndTheBadge) {
    moments::MomentsBadge::instance().setMomentsUnreadCount(4);
    open();
    page->textField()->setPlainText("走了");
    // Holds the answer for 300 ms, which leaves time to close and delete the page while the
    // request is under way.
    server->setRequestDelay(300, "/appserver/api/moments/publish");
    // The task is kept but not awaited, so the test can act while it is suspended.
    [[maybe_unused]] auto running = page->submitMoment();
    ASSERT_TRUE(waitUntil([&] { return page->isPublishing(); }));
    EXPECT_FALSE(page->publishButton()->isEnabled());
    showToast(&window, "x");
    QTest::mouseClick(page->leftButton(), Qt::LeftButton);
    delete page;
    // A status of 200 shows that the server accepted the post although the page was already gone.
    ASSERT_TRUE(
        waitUntil([&] { return !publishes().isEmpty() && publishes().first().status == 200; }));
    // Gives the client time to handle the answer; a toast or a badge change caused by it would
    // show up before the checks.
    pump(200);
    server->setRequestDelay(0, "/appserver/api/moments/publish");
    EXPECT_EQ(toastMessage(), "x");
    EXPECT_EQ(moments::MomentsBadge::instance().momentsUnreadCount(), 4);
    EXPECT_TRUE(requestsTo("/api/moments/unread-count/clear").isEmpty());
    const auto mine = await(service->fetchUserMoments(alice, 0));
    ASSERT_TRUE(mine.has_value());
    EXPECT_EQ(mine->size(), 1);
    // The badge is shared by the whole process, so the count of 4 must not reach other tests.
    moments::MomentsBadge::instance().setMomentsUnreadCount(0);
}

TEST_F(PublishMomentTest, PrivatePostFromTheSheetIsSeenByItsAuthorOnly) {
    open();
    page->textField()->setPlainText("自己看");
    QTest::mouseClick(page->visibilityRow(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return ui::ModalLayer::top() != nullptr; }));
    // The app's action sheet, not stock buttons.
    EXPECT_TRUE(ui::ModalLayer::top()->findChild<ui::ActionSheet*>());
    EXPECT_TRUE(ui::ModalLayer::top()->findChildren<QPushButton*>().isEmpty());
    QAbstractButton* privateChoice = nullptr;
    // The choice is found by its text among the abstract buttons, since the sheet has no
    // QPushButton.
    for (auto* b : ui::ModalLayer::top()->findChildren<QAbstractButton*>())
        if (b->text() == QStringLiteral("仅自己可见")) privateChoice = b;
    ASSERT_NE(privateChoice, nullptr);
    QTest::mouseClick(privateChoice, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return page->visibility() == moments::VisibilityType::private_; }));
    EXPECT_EQ(accessibleName(page->visibilityRow()), QStringLiteral("谁可以看，仅自己可见"));
    await(page->submitMoment());
    ASSERT_EQ(publishes().size(), 1);
    EXPECT_EQ(bodyOf(publishes().first()).value("visibilityType").toString(), "private");
    const auto mine = await(service->fetchUserMoments(alice, 0));
    ASSERT_TRUE(mine.has_value());
    ASSERT_EQ(mine->size(), 1);
    EXPECT_EQ(mine->first().visibilityType, "PRIVATE");
    // The same client now speaks as bob. He is alice's friend in the fixture, so the empty list
    // comes from the post being private and not from a missing friendship.
    api->setToken(server->issueToken(bob, "dev-b"));
    const auto seenByBob = await(service->fetchUserMoments(alice, 0));
    ASSERT_TRUE(seenByBob.has_value());
    EXPECT_TRUE(seenByBob->isEmpty());
}

TEST_F(PublishMomentTest, LocationFailuresShowTheirTexts) {
    using P = LocationPermission;
    // Each case gives the service's answers, the expected toast and the calls made before the page
    // gives up. Access refused for ever at once is not asked for again, although the double would
    // grant it.
    struct Case {
        const char* name;
        bool enabled;
        P checked;
        P requested;
        QString text;
        QStringList calls;
    };
    const QList<Case> cases{
        {"off", false, P::granted, P::granted, "定位服务未开启", {"enabled"}},
        {"refused", true, P::denied, P::denied, "定位权限被拒绝", {"enabled", "check", "request"}},
        {"refused for ever after asking",
         true,
         P::denied,
         P::deniedForever,
         "定位权限被永久拒绝，请在系统设置中开启",
         {"enabled", "check", "request"}},
        {"refused for ever at once",
         true,
         P::deniedForever,
         P::granted,
         "定位权限被永久拒绝，请在系统设置中开启",
         {"enabled", "check"}},
        {"both fixes time out",
         true,
         P::granted,
         P::granted,
         "获取定位超时，请检查网络或GPS设置后重试",
         {"enabled", "check", "last", "high 15000", "medium 10000"}},
    };
    // Set before the page opens. At ten times the speed the limits of 15000 and 10000 ms end after
    // about 1.5 and 1 seconds, well before the double's 20 second wait.
    Clock::setCurrent(&clock);
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One page serves all cases, so the log is emptied each time. The position fields stay
        // unset throughout, which makes the last case run into both limits.
        location.calls.clear();
        location.enabled = c.enabled;
        location.checked = c.checked;
        location.requested = c.requested;
        await(page->toggleMomentLocation());
        EXPECT_EQ(toastMessage(), c.text);
        EXPECT_EQ(location.calls, c.calls);
        EXPECT_FALSE(page->location().has_value());
        // After a failure the row must be usable again, which the next case on the same page
        // depends on.
        EXPECT_FALSE(page->isLocating());
        EXPECT_TRUE(page->locationRow()->isEnabled());
    }
}

TEST_F(PublishMomentTest, AFailedHighFixFallsBackAndAPlaceWithoutNameIsSentWithItsCoordinates) {
    Clock::setCurrent(&clock);
    open();
    // An error that arrives at once must lead to the medium request just as a timeout does.
    location.highFix = tl::unexpected(QStringLiteral("Exception: no satellites"));
    location.mediumFix = GeoPosition{31.24, 121.47};
    await(page->toggleMomentLocation());
    EXPECT_EQ(location.calls,
              (QStringList{"enabled", "check", "last", "high 15000", "medium 10000", "geocode"}));
    ASSERT_TRUE(page->location().has_value());
    EXPECT_EQ(page->location()->name, QStringLiteral("未知位置"));
    EXPECT_EQ(accessibleName(page->locationRow()), QStringLiteral("未知位置"));
    page->textField()->setPlainText("这里");
    await(page->submitMoment());
    ASSERT_EQ(publishes().size(), 1);
    // The lookup of the place failed as well, so placeholder texts stand for name and address
    // while the real coordinates are still sent.
    EXPECT_EQ(bodyOf(publishes().first()).value("location").toObject(),
              (QJsonObject{{"name", "未知位置"},
                           {"address", "未知地址"},
                           {"latitude", 31.24},
                           {"longitude", 121.47}}));
}

TEST_F(PublishMomentTest, ASetPlaceIsClearedWithoutAskingThePlatform) {
    open();
    // A last known position is enough: the page goes straight to the place name and does not ask
    // for a current position.
    location.last = GeoPosition{1.5, 2.5};
    location.place = GeoPlace{"外滩", "中山东一路"};
    await(page->toggleMomentLocation());
    ASSERT_TRUE(page->location().has_value());
    EXPECT_EQ(page->location()->name, "外滩");
    EXPECT_FALSE(location.calls.contains("high 15000"));
    location.calls.clear();
    QTest::mouseClick(page->locationRow(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !page->location().has_value(); }));
    // The second tap removes the place without a single call to the service, so clearing works
    // even with location switched off.
    EXPECT_TRUE(location.calls.isEmpty());
    EXPECT_EQ(accessibleName(page->locationRow()), QStringLiteral("所在位置"));
}

TEST_F(PublishMomentTest, TheTextStopsAt2000UnitsWithoutSplittingAPair) {
    open();
    // The emoji takes two UTF-16 units, so the text has 1999 + 2 = 2001. Cutting at 2000 would
    // leave half a pair, so the whole emoji is dropped and 1999 remain.
    page->textField()->setPlainText(QString(1999, QLatin1Char('a')) + QStringLiteral("😀"));
    EXPECT_EQ(page->textField()->toPlainText(), QString(1999, QLatin1Char('a')));
    page->textField()->setPlainText(QString(2100, QLatin1Char('b')));
    EXPECT_EQ(page->textField()->toPlainText().size(), 2000);
}

TEST_F(PublishMomentTest, ControlsAreNamedAndTheDialogFormHasCancel) {
    open(true);
    addPictures(3);
    EXPECT_EQ(page->leftButton()->text(), QStringLiteral("取消"));
    EXPECT_EQ(accessibleName(page->publishButton()), QStringLiteral("发表"));
    EXPECT_EQ(accessibleName(page->grid()->tiles().at(1)), QStringLiteral("图片 2，共 3 张"));
    EXPECT_EQ(accessibleName(page->grid()->addTile()), QStringLiteral("添加图片"));
    // A picture tile holds one push button, its remove mark. Names count from one, so index 1 is
    // picture 2.
    auto marks = page->grid()->tiles().at(1)->findChildren<QPushButton*>();
    ASSERT_EQ(marks.size(), 1);
    EXPECT_EQ(accessibleName(marks.first()), QStringLiteral("移除图片 2"));
    // Tab: the text, each picture and its remove mark, the add tile, the
    // place, the audience, then "发表".
    QList<QWidget*> chain;
    // The focus chain is a ring, so the walk stops at the left button or after 40 entries. Widgets
    // that Tab skips or that are hidden are left out.
    for (QWidget* w = page->textField()->nextInFocusChain();
         w && w != page->leftButton() && chain.size() < 40; w = w->nextInFocusChain())
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(page)) chain.append(w);
    QList<QWidget*> expected;
    for (QWidget* tile : page->grid()->tiles()) {
        expected.append(tile);
        for (QPushButton* mark : tile->findChildren<QPushButton*>()) expected.append(mark);
    }
    expected << page->locationRow() << page->visibilityRow() << page->publishButton();
    EXPECT_EQ(chain.mid(0, expected.size()), expected);
    // Remembered by path, because after the removal index 1 belongs to another picture.
    const QString second = page->images().at(1);
    QTest::mouseClick(marks.first(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return page->images().size() == 2; }));
    EXPECT_FALSE(page->images().contains(second));
    QSignalSpy finished(page, &PublishMomentPage::finished);
    QTest::mouseClick(page->leftButton(), Qt::LeftButton);
    ASSERT_EQ(finished.count(), 1);
    // Leaving by the left button reports false and sends nothing, even with two pictures still in
    // the form.
    EXPECT_FALSE(finished.first().first().toBool());
    EXPECT_TRUE(publishes().isEmpty());
}

// The dialog from the keyboard: Tab goes round its controls only (no silent
// stop), each button takes Enter, 取消 shows its ring, and Enter on it ends
// the dialog without a result.
TEST_F(PublishMomentTest, EveryDialogStopIsDrawnAndTakesEnter) {
    window.resize(1200, 800);
    // Qt gives keyboard focus only within the active window, so without this the focus checks
    // below could not pass.
    QApplication::setActiveWindow(&window);
    moments::PublishMomentContext ctx;
    ctx.service = service.get();
    ctx.uploads = uploads.get();
    ctx.prefs = prefs.get();
    // The task stays suspended while the dialog is open; its result is collected in the last line.
    auto opening = moments::openPostMomentPage(&window, ctx);
    // The page is made inside the call, so it is looked up in the window, and the assignment
    // doubles as the condition.
    ASSERT_TRUE(waitUntil([&] { return (page = window.findChild<PublishMomentPage*>()); }, 5000));
    ASSERT_TRUE(page->isDialog());
    ASSERT_TRUE(waitUntil([&] { return page->textField()->hasFocus(); }, 5000))
        << "the text field has no focus after the dialog opened";
    QList<QWidget*> stops;
    // Presses Tab until the text field has the focus again. The limit of 20 turns a ring that
    // never gets back there into a failed comparison instead of an endless loop.
    for (int step = 0; step < 20; ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* now = QApplication::focusWidget();
        ASSERT_TRUE(now);
        if (now == page->textField()) break;
        stops.append(now);
    }
    // The form has no pictures, so the grid adds its add tile alone, and the cancel button closes
    // the ring.
    const QList<QWidget*> expected{page->grid()->addTile(), page->locationRow(),
                                   page->visibilityRow(), page->publishButton(),
                                   page->leftButton()};
    EXPECT_EQ(stops, expected);
    for (QWidget* w : std::as_const(stops)) {
        if (auto* button = qobject_cast<QPushButton*>(w)) {
            // A QPushButton in a dialog takes Enter when autoDefault is set. Stops of other
            // classes are passed over by the cast.
            EXPECT_TRUE(button->autoDefault()) << button->accessibleName().toStdString();
        }
    }
    QPushButton* cancel = page->leftButton();
    // The focus is given with the Tab reason, so the button sees it as coming from the keyboard.
    cancel->setFocus(Qt::TabFocusReason);
    const auto* ring = cancel->findChild<QWidget*>("focusRingMark");
    EXPECT_TRUE(ring && ring->isVisible()) << "取消 shows no focus";
    QSignalSpy finished(page, &PublishMomentPage::finished);
    QTest::keyClick(cancel, Qt::Key_Return);
    ASSERT_EQ(finished.count(), 1);
    EXPECT_FALSE(finished.first().first().toBool());
    // The false from the page's signal has to come out as the result of the opening call, which
    // also shows that the task ends.
    EXPECT_FALSE(await(std::move(opening)));
}

}  // namespace
}  // namespace zelvora::test
