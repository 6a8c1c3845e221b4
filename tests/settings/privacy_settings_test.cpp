// The privacy page against the devserver: where the shown range comes from,
// what a tap sends, refusals, taps that must send nothing, and a save that
// ends after the page closed.
#include <QAbstractButton>
#include <QTest>

#include "moments/moment_service.h"
#include "settings/privacy_settings_page.h"
#include "settings_fixture.h"

using namespace zelvora;
using namespace zelvora::settings;
using namespace zelvora::test;
using zelvora::moments::MomentsVisibility;

namespace {

// Drives the privacy page through real row clicks and follows a chosen range to the places it must
// reach: the request body, the checked row, the signed-in user's map and the stored preference.
// The map and the preference are seeded before a page opens, because the page takes its first
// range from them. Server delays and failures then hold a save open or refuse it, and the tests
// wait on saving(), or on the stored preference once the page is gone.
const QString kGlobalPrivacyPath = QStringLiteral("/api/moments/privacy/global");

class PrivacySettingsTest : public SettingsFixture {
protected:
    void SetUp() override {
        SettingsFixture::SetUp();
        // The service borrows the API client and the upload object, so it is built after the base
        // set-up and released before the base teardown.
        moments = std::make_unique<moments::MomentService>(*graph->api, uploads.get());
    }
    void TearDown() override {
        moments.reset();
        SettingsFixture::TearDown();
    }
    // The window is made on the first call alone, so a test can push several pages onto the same
    // navigator. A null withSync stands for having no session.
    PrivacySettingsPage* openPage(sync::SyncService* withSync) {
        if (!window) showWindow(false);
        auto* page = new PrivacySettingsPage(withSync, prefs(), *moments);
        nav->push(slideRoute(page));
        return page;
    }
    // A missing label is recorded as a failure here and returned as null. tap() stops on that
    // null; other callers use the result directly.
    static QAbstractButton* row(PrivacySettingsPage* page, const QString& label) {
        for (auto* b : page->findChildren<QAbstractButton*>(QStringLiteral("PrivacyRangeRow")))
            if (b->text() == label) return b;
        ADD_FAILURE() << "no row " << label.toStdString();
        return nullptr;
    }
    // Clicks a row as a user would, once it is laid out on screen.
    static void tap(PrivacySettingsPage* page, const QString& label) {
        QAbstractButton* b = row(page, label);
        if (!b) return;
        // mouseClick aims at the middle of the widget, so the row needs its place and width first.
        EXPECT_TRUE(waitUntil([b] { return b->isVisible() && b->width() > 0; }))
            << "row " << label.toStdString() << " never showed";
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // Joins the labels of the checked rows. Two checked rows would give a text that equals no
    // single label and none would give an empty one, so comparing with one label also proves that
    // exactly one row is checked.
    static QString checked(PrivacySettingsPage* page) {
        QString out;
        for (auto* b : page->findChildren<QAbstractButton*>(QStringLiteral("PrivacyRangeRow")))
            if (b->isChecked()) out += b->text();
        return out;
    }
    // One entry per recorded request, in order, so both the count and the last value can be
    // checked. A body without the key gives an empty string.
    QStringList sentRanges() const {
        QStringList out;
        for (const RecordedRequest& r : requestsTo(kGlobalPrivacyPath))
            out.append(bodyOf(r).value("momentsVisibility").toString());
        return out;
    }
    std::unique_ptr<moments::MomentService> moments;
};

TEST_F(PrivacySettingsTest, TheShownRangeComesFromTheUserMapThenThePreference) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    ASSERT_TRUE(waitUntil([&] { return sync().currentUser().has_value(); }));
    // The map wins over the preference: "3days" against a stored "7days" shows 最近三天. Unknown
    // values such as "forever" show 永久. "NONE" differs in case and counts as unknown, and the
    // stored "none" beside it isn't used instead.
    const struct {
        std::optional<QString> inMap;
        std::optional<QString> stored;
        const char* shown;
    } cases[] = {
        {QStringLiteral("3days"), QStringLiteral("7days"), "最近三天"},
        {std::nullopt, QStringLiteral("30days"), "最近三十天"},
        {std::nullopt, std::nullopt, "永久"},
        {std::nullopt, QStringLiteral("forever"), "永久"},
        {QStringLiteral("none"), std::nullopt, "所有人不可见"},
        {QStringLiteral("NONE"), QStringLiteral("none"), "永久"},
    };
    for (const auto& c : cases) {
        QJsonObject user = *sync().currentUser();
        // Cleared first, so a case without a map value doesn't inherit the one from the case
        // before. The preference is removed below for the same reason.
        user.remove("momentsVisibility");
        if (c.inMap) user.insert("momentsVisibility", *c.inMap);
        setCurrentUser(user);
        if (c.stored)
            prefs().setValue("moments_visibility", *c.stored);
        else
            prefs().remove("moments_visibility");
        // Each case opens a new page and checks it without waiting, so the range must be known by
        // the time the push returns.
        PrivacySettingsPage* page = openPage(&sync());
        EXPECT_FALSE(page->loading());
        EXPECT_EQ(checked(page), QString::fromUtf8(c.shown))
            << c.inMap.value_or("-").toStdString() << " / " << c.stored.value_or("-").toStdString();
    }
    // Without a session only the preference is read.
    prefs().setValue("moments_visibility", "7days");
    // The map still holds "NONE" from the last case, which would show 永久; seeing 最近七天 proves the
    // map wasn't read.
    EXPECT_EQ(checked(openPage(nullptr)), "最近七天");
    EXPECT_TRUE(sentRanges().isEmpty()) << "opening sends nothing";
}

TEST_F(PrivacySettingsTest, TapsSendTheServerValueAndKeepTheAcceptedRange) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    ASSERT_TRUE(waitUntil([&] { return sync().currentUser().has_value(); }));
    prefs().remove("moments_visibility");
    PrivacySettingsPage* page = openPage(&sync());
    ASSERT_EQ(checked(page), "永久");

    // The selected row sends nothing.
    tap(page, "永久");
    pump(100);
    EXPECT_TRUE(sentRanges().isEmpty());

    // Each tap picks a range other than the current one, since a tap on the selected row sends
    // nothing. The page starts on 永久, which is why "all" comes last.
    const struct {
        const char* label;
        const char* value;
    } taps[] = {{"所有人不可见", "none"}, {"最近三天", "3days"}, {"永久", "all"}};
    for (const auto& t : taps) {
        tap(page, QString::fromUtf8(t.label));
        ASSERT_TRUE(waitUntil([&] { return !page->saving(); })) << t.label;
        EXPECT_EQ(sentRanges().last(), t.value);
        EXPECT_EQ(checked(page), QString::fromUtf8(t.label));
        EXPECT_EQ(sync().currentUser()->value("momentsVisibility").toString(), t.value);
        EXPECT_EQ(prefs().getString("moments_visibility"), QString::fromLatin1(t.value));
    }
    // Three taps, three requests: the first tap on the selected row added none, and no save was
    // sent twice.
    EXPECT_EQ(sentRanges().size(), 3);

    // A second tap while a save runs is ignored; the saving row shows its spinner.
    server->setRequestDelay(400, "/appserver" + kGlobalPrivacyPath);
    tap(page, "最近七天");
    EXPECT_TRUE(page->saving());
    // The tapped row is checked before the server has answered.
    EXPECT_EQ(checked(page), "最近七天");
    QWidget* spinner = row(page, "最近七天")->findChild<QWidget*>("PrivacySaving");
    ASSERT_NE(spinner, nullptr);
    EXPECT_TRUE(spinner->isVisible());
    tap(page, "最近三十天");
    ASSERT_TRUE(waitUntil([&] { return !page->saving(); }));
    server->setRequestDelay(0);
    pump(100);
    // Three earlier saves plus this one. The pump before it would also expose a second tap that
    // had been queued and sent late.
    EXPECT_EQ(sentRanges().size(), 4);
    EXPECT_EQ(sentRanges().last(), "7days");
    EXPECT_EQ(checked(page), "最近七天");
    EXPECT_FALSE(spinner->isVisible());
}

TEST_F(PrivacySettingsTest, ARefusalPutsThePreviousRangeBack) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    ASSERT_TRUE(waitUntil([&] { return sync().currentUser().has_value(); }));
    // The preference and the map differ on purpose: if the page fell back to the preference after
    // the refusal, it would show 永久 instead of 最近三十天.
    prefs().setValue("moments_visibility", "all");
    QJsonObject user = *sync().currentUser();
    user.insert("momentsVisibility", "30days");
    setCurrentUser(user);
    PrivacySettingsPage* page = openPage(&sync());
    ASSERT_EQ(checked(page), "最近三十天");
    server->failNextRequests(1, 500, "/appserver" + kGlobalPrivacyPath);
    tap(page, "最近三天");
    ASSERT_TRUE(waitUntil([&] { return !page->saving(); }));
    EXPECT_EQ(checked(page), "最近三十天");
    EXPECT_EQ(toastText(), "设置失败，请稍后再试");
    EXPECT_EQ(sync().currentUser()->value("momentsVisibility").toString(), "30days");
    // The preference keeps its own old value; the range put back on the page isn't written to it.
    EXPECT_EQ(prefs().getString("moments_visibility"), QStringLiteral("all"));
}

TEST_F(PrivacySettingsTest, ASaveThatSucceedsAfterThePageClosedIsStillKept) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    ASSERT_TRUE(waitUntil([&] { return sync().currentUser().has_value(); }));
    prefs().remove("moments_visibility");
    PrivacySettingsPage* page = openPage(&sync());
    server->setRequestDelay(300, "/appserver" + kGlobalPrivacyPath);
    tap(page, "最近三天");
    // The request must have reached the server before the page is deleted, so that the answer
    // arrives with no page left.
    ASSERT_TRUE(
        waitUntil([&] { return server->openRequests("/appserver" + kGlobalPrivacyPath) > 0; }));
    delete page;
    // The preference was removed at the start, so a value appearing here can come only from this
    // save.
    ASSERT_TRUE(waitUntil([&] { return prefs().getString("moments_visibility").has_value(); }))
        << "the accepted range was not stored";
    EXPECT_EQ(prefs().getString("moments_visibility"), QStringLiteral("3days"));
    EXPECT_EQ(sync().currentUser()->value("momentsVisibility").toString(), "3days");
    server->setRequestDelay(0);
    // The next opening shows it.
    EXPECT_EQ(checked(openPage(&sync())), "最近三天");
}

}  // namespace
