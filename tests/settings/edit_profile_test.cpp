// The profile editor against the devserver: opening and the merge of the
// server's answers, saving, the avatar change through the presigned upload,
// and the ways it leaves.
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include "platform/image_picker.h"
#include "settings/edit_profile_page.h"
#include "settings/round_avatar.h"
#include "settings_fixture.h"

using namespace zelvora;
using namespace zelvora::settings;
using namespace zelvora::test;

namespace {

// Stands in for the system's file dialog: it answers at once with a set path, or with nothing
// while path is unset. The counter shows whether a click opened the picker at all.
class FixedPicker : public ImagePicker {
public:
    QCoro::Task<std::optional<QString>> pickImage() override {
        ++picks;
        // A copy: GCC 12 moves from a member named in co_return.
        std::optional<QString> picked = path;
        // The member has to keep its value, because one test uploads several times after setting
        // the path once.
        co_return picked;
    }
    std::optional<QString> path;
    int picks = 0;
};

// Keeps the nominal delays asked for; the avatar's pauses between attempts
// (500 and 1000 ms) last 1 ms, every other delay (time-outs) stays whole.
class RecordingClock : public ManualClock {
public:
    // Records the nominal value before shortening it, so a test can check that 500 and 1000 were
    // asked for without waiting that long.
    int delayMs(int nominalMs) const override {
        delays.append(nominalMs);
        return nominalMs == 500 || nominalMs == 1000 ? 1 : nominalMs;
    }
    // Mutable because delayMs is const in the interface it overrides.
    mutable QList<int> delays;
};

class EditProfileTest : public SettingsFixture {
protected:
    // The picker is a global hook pointing at a member of this fixture, so TearDown takes it out
    // before the member is destroyed.
    void SetUp() override {
        SettingsFixture::SetUp();
        ImagePicker::setCurrent(&picker);
    }
    void TearDown() override {
        ImagePicker::setCurrent(nullptr);
        SettingsFixture::TearDown();
    }
    // The editor pushed over a home page, as the me tab's gear does.
    EditProfilePage* openEditor(const QJsonObject& user, bool wide = false) {
        // The window comes first, since the page is then pushed on its navigator. The editor is
        // returned right away, before the server has answered its request for the profile.
        showWindow(wide);
        auto* page = new EditProfilePage(user, false, sync(),
                                         EditProfilePage::Services{*graph->api, *uploads, prefs()});
        nav->push(slideUpRoute(page));
        return page;
    }
    // Writes real JPEG bytes under a name without a suffix, so the upload has to settle on an
    // extension by itself.
    QString pictureWithoutExtension() {
        const QString path = dir.filePath("picked_picture");
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(DevServer::mediaFixture("trail.jpg"));
        return path;
    }
    // The bodies of all profile updates in the order they were sent, so the last entry belongs to
    // the latest save.
    QList<QJsonObject> updates() const {
        QList<QJsonObject> out;
        for (const RecordedRequest& r : requestsTo("/api/user/update")) out.append(bodyOf(r));
        return out;
    }
    FixedPicker picker;
};

TEST_F(EditProfileTest, OpensWithTheMapAndTakesTheServersValuesIntoUntouchedFields) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    pump(50);
    // Counted after a short pause that lets requests from signing in arrive, so the one extra
    // request below is the editor's own.
    const auto asked = server->framesFromUser(alice, "getUserInfo").size();
    // Only the id is given, so each field opens with its default: empty texts and gender 0.
    EditProfilePage* page = openEditor({{"id", alice}});
    EXPECT_EQ(page->nicknameField()->text(), "");
    EXPECT_EQ(page->bioField()->toPlainText(), "");
    EXPECT_EQ(page->gender(), 0);
    EXPECT_TRUE(page->genderSwitch()->option(0)->isChecked());
    EXPECT_TRUE(waitUntil(
        [&] { return server->framesFromUser(alice, "getUserInfo").size() == asked + 1; }));

    // The server's answer fills the fields that are still as opened.
    ASSERT_TRUE(waitUntil([&] { return page->nicknameField()->text() == "爱丽丝"; }));
    // The name has three characters, so the cursor stands at its end, ready for typing.
    EXPECT_EQ(page->nicknameField()->cursorPosition(), 3);

    // Later answers reach only fields that still hold the opening value.
    server->pushToUser(alice, {{"type", "userInfo_response"},
                               {"data", QJsonObject{{"id", alice},
                                                    {"displayName", "Ann"},
                                                    {"bio", "hello"},
                                                    {"gender", 1},
                                                    {"avatarUrl", ""}}}});
    // The bio still held its opening empty text and takes "hello". The nickname was filled by the
    // first answer and no longer equals its opening value, so "Ann" reaches the shown profile but
    // not the field.
    ASSERT_TRUE(waitUntil([&] { return page->bioField()->toPlainText() == "hello"; }));
    EXPECT_EQ(page->gender(), 1);
    EXPECT_EQ(page->nicknameField()->text(), "爱丽丝");
    EXPECT_EQ(page->shownProfile().value("displayName").toString(), "Ann");

    // A typed nickname stays.
    page->nicknameField()->clear();
    QTest::keyClicks(page->nicknameField(), "Mine");
    // The other frame type is merged in the same way. It carries no bio, and the bio already shown
    // must stay.
    server->pushToUser(alice, {{"type", "userInfo"},
                               {"data", QJsonObject{{"id", alice}, {"displayName", "Other"}}}});
    ASSERT_TRUE(waitUntil([&] { return page->shownProfile().value("displayName") == "Other"; }));
    EXPECT_EQ(page->nicknameField()->text(), "Mine");
    EXPECT_EQ(page->bioField()->toPlainText(), "hello");
}

TEST_F(EditProfileTest, SaveSendsSixKeysPreparedAndClosesWithoutAToast) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    struct Case {
        const char* typed;
        const char* saved;
    };
    // What is typed and what must be sent: blanks alone become an empty name, tags are removed,
    // and outer spaces are cut while the inner one stays.
    const Case cases[] = {{"   ", ""}, {"<b>Ann</b>", "Ann"}, {"  Bob Li  ", "Bob Li"}};
    int sent = 0;
    for (const Case& c : cases) {
        // Each case starts with a new window and navigator. The pointer is cleared so that nothing
        // uses the deleted window before the next one is made.
        delete window;
        window = nullptr;
        EditProfilePage* page =
            openEditor({{"id", alice}, {"displayName", "爱丽丝"}, {"avatarUrl", "http://x/a.png"}});
        page->nicknameField()->setText(QString::fromUtf8(c.typed));
        QTest::mouseClick(page->saveButton(), Qt::LeftButton);
        // Depth 1 means that only the home page is left, so the editor has closed itself after the
        // save.
        ASSERT_TRUE(waitUntil([&] { return nav->depth() == 1; })) << c.typed;
        ++sent;
        const QList<QJsonObject> bodies = updates();
        ASSERT_EQ(bodies.size(), sent);
        const QJsonObject body = bodies.last();
        EXPECT_EQ(body.keys().size(), 6);
        EXPECT_EQ(body.value("displayName").toString(), QString::fromUtf8(c.saved)) << c.typed;
        EXPECT_EQ(body.value("gender"), QJsonValue(0));  // none in the map: "男"
        EXPECT_EQ(body.value("bio").toString(), "");
        // isNull is true for a JSON null but not for a missing key, so these three must be sent as
        // explicit nulls. That holds for avatarUrl even though the editor was opened with one.
        for (const char* key : {"avatarUrl", "momentsBgUrl", "momentsVisibility"})
            EXPECT_TRUE(body.value(QLatin1String(key)).isNull()) << key;
        EXPECT_EQ(prefs().getString("displayName"), QString::fromUtf8(c.saved));
        EXPECT_EQ(toastText(), "");
    }
    // The server kept what was not sent and told the user's sessions.
    ASSERT_TRUE(waitUntil([&] {
        // "Bob Li" is the name from the last case, so this waits for the server's word on the
        // final save.
        return sync().currentUser() &&
               sync().currentUser()->value("displayName").toString() == "Bob Li";
    }));
}

TEST_F(EditProfileTest, FieldsRefuseTooLongTextAndRefusedSavesStayOpen) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    EditProfilePage* page = openEditor({{"id", alice}});
    // One character more than the limit is typed into each field: 31 leave 30, and 201 leave 200.
    QTest::keyClicks(page->nicknameField(), QString(31, QLatin1Char('n')));
    EXPECT_EQ(page->nicknameField()->text().size(), 30);
    page->bioField()->setFocus();
    QTest::keyClicks(page->bioField(), QString(201, QLatin1Char('b')));
    EXPECT_EQ(page->bioField()->toPlainText().size(), 200);

    struct Case {
        const char* answer;
        const char* toast;
    };
    const Case cases[] = {{R"({"success":false,"message":"昵称违规"})", "昵称违规"},
                          {R"({"success":false})", "保存失败"}};
    for (const Case& c : cases) {
        // The request succeeds with status 200 but the body says no, so the page has to read
        // "success". The server's message is shown if there is one, otherwise the page's own text.
        server->failNextRequests(1, 200, "/appserver/api/user/update", c.answer);
        QTest::mouseClick(page->saveButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return !page->isBusy(); }));
        EXPECT_EQ(toastText(), QString::fromUtf8(c.toast));
        EXPECT_EQ(nav->top(), page);
        // The typed text is still there after a refusal, so the user can correct it and save
        // again.
        EXPECT_EQ(page->nicknameField()->text().size(), 30);
    }
}

TEST_F(EditProfileTest, AvatarUploadRetriesThenUpdatesTheProfileAndKeepsTheName) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    RecordingClock recording;
    Clock::setCurrent(&recording);
    picker.path = pictureWithoutExtension();
    EditProfilePage* page = openEditor({{"id", alice}, {"displayName", "爱丽丝"}});
    // Two failures make the first two attempts fail and the third succeed, which gives the three
    // presign requests counted below.
    server->failNextRequests(2, 500, "/appserver/api/upload/direct/presign");
    // Drops the delays asked for while the editor opened, leaving only those of the upload.
    recording.delays.clear();
    await(page->uploadAvatar());
    // Put back before the first ASSERT, which may leave the test early while the recording clock
    // is about to go out of scope.
    Clock::setCurrent(&clock);
    EXPECT_EQ(toastText(), "头像更新成功");
    const auto presigns = requestsTo("/api/upload/direct/presign");
    ASSERT_EQ(presigns.size(), 3);
    // No extension: the copy is named ".jpg".
    EXPECT_EQ(bodyOf(presigns.last()).value("extension").toString(), "jpg");
    EXPECT_EQ(bodyOf(presigns.last()).value("category").toString(), "avatars");
    // Only the pauses between attempts are added up: 500 after the first failure and 1000 after
    // the second give 1500. Other recorded delays are time-outs.
    int waited = 0;
    for (int d : recording.delays)
        if (d == 500 || d == 1000) waited += d;
    EXPECT_EQ(waited, 1500);
    const QList<QJsonObject> bodies = updates();
    ASSERT_EQ(bodies.size(), 1);
    const QString url = bodies.first().value("avatarUrl").toString();
    EXPECT_FALSE(url.isEmpty());
    // The name goes out as null, which the server takes as unchanged; the last check confirms that
    // it kept the old one.
    EXPECT_TRUE(bodies.first().value("displayName").isNull());
    EXPECT_EQ(prefs().getString("avatarUrl"), url);
    EXPECT_EQ(page->shownProfile().value("avatarUrl").toString(), url);
    EXPECT_FALSE(page->isBusy());
    // The devserver changed only the avatar.
    ASSERT_TRUE(waitUntil([&] {
        return sync().currentUser() && sync().currentUser()->value("avatarUrl").toString() == url;
    }));
    EXPECT_EQ(sync().currentUser()->value("displayName").toString(), "爱丽丝");
}

TEST_F(EditProfileTest, RefusedAvatarUpdateChangesNothing) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    picker.path = pictureWithoutExtension();
    // An old address is stored first, so the test can tell an untouched setting from an
    // overwritten one.
    prefs().setValue("avatarUrl", "http://127.0.0.1:1/old.png");
    EditProfilePage* page =
        openEditor({{"id", alice}, {"avatarUrl", "http://127.0.0.1:1/old.png"}});
    struct Case {
        const char* answer;
        const char* toast;
    };
    const Case cases[] = {{R"({"success":false,"message":"头像违规"})", "头像违规"},
                          {R"({"success":false})", "头像更新失败"}};
    for (const Case& c : cases) {
        // Only the profile update is refused; the upload before it goes through. The new address
        // must then appear neither in the settings nor in the user's profile.
        server->failNextRequests(1, 200, "/appserver/api/user/update", c.answer);
        await(page->uploadAvatar());
        EXPECT_EQ(toastText(), QString::fromUtf8(c.toast));
        EXPECT_EQ(prefs().getString("avatarUrl"), "http://127.0.0.1:1/old.png");
        EXPECT_EQ(sync().currentUser()->value("avatarUrl").toString(), "");
    }
    // Every upload failing: the server's message.
    server->failNextRequests(3, 500, "/appserver/api/upload/direct/presign");
    // All three attempts fail this time, and the recording clock cuts their pauses to 1 ms each.
    RecordingClock recording;
    Clock::setCurrent(&recording);
    await(page->uploadAvatar());
    Clock::setCurrent(&clock);
    // The exact text is left open; what matters is that some message appears and that it is not
    // the one for success.
    EXPECT_NE(toastText(), "头像更新成功");
    EXPECT_FALSE(toastText().isEmpty());
}

// Uses the wide layout, where a detail pane lies beside or under the editor's route, to check that
// going back removes the editor and nothing else.
TEST_F(EditProfileTest, BackLeavesItsOwnRouteAndInertPartsDoNothing) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    EditProfilePage* page = openEditor({{"id", alice}}, true);
    // A page in the detail pane under the route stays.
    auto* under = new QWidget;
    pushDetailPage(stack, under);
    QTest::mouseClick(page->regionRow(), Qt::LeftButton);
    QTest::mouseClick(page->avatarHint(), Qt::LeftButton);
    // Neither the region row nor the avatar hint may open the picker or another page.
    EXPECT_EQ(picker.picks, 0);
    EXPECT_EQ(nav->top(), page);
    // Gender by the keyboard; nothing is sent until "保存".
    page->genderSwitch()->setFocus();
    // The arrow keys move between the two options, 0 to 1 and back, and change only the page's own
    // state.
    QTest::keyClick(page->genderSwitch(), Qt::Key_Right);
    EXPECT_EQ(page->gender(), 1);
    QTest::keyClick(page->genderSwitch(), Qt::Key_Left);
    EXPECT_EQ(page->gender(), 0);
    EXPECT_TRUE(updates().isEmpty());
    QTest::mouseClick(page->backButton(), Qt::LeftButton);
    // The route is gone, while the detail stack still shows the page that was pushed there before.
    EXPECT_EQ(nav->depth(), 1);
    EXPECT_EQ(stack->top(), under);
    EXPECT_EQ(page->saveButton()->accessibleName(), "保存");
}

}  // namespace
