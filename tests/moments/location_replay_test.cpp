// The desktop position service on Qt Positioning, replaying the devserver's
// NMEA fixture, alone and behind the publish page.

#include <QFile>
#include <QJsonArray>
#include <QPlainTextEdit>

#include "moments/publish_moment_page.h"
#include "moments_fixture.h"
#include "net/upload_service.h"
#include "platform/location_service.h"
#include "platform/preferences.h"

namespace zelvora::test {
namespace {

// Feeds a recorded NMEA file to the desktop location service and checks the result at two levels.
// The first test asks the service directly for its state, a fix and a place name. The second
// installs the same kind of service as the current one, lets the publish page pick up the
// location, and reads the sent post back from the devserver's request log. The fixture copies the
// recording from the Qt resources to a plain file in the test's directory, and both tests open it
// by that path.
class LocationReplayTest : public MomentsFixture {
protected:
    void SetUp() override {
        MomentsFixture::SetUp();
        nmea = dir.filePath("fix.nmea");
        ASSERT_TRUE(QFile::copy(":/devserver/media/fix.nmea", nmea));
    }
    QString nmea;
};

TEST_F(LocationReplayTest, TheFixtureGivesAFixAndNoPlace) {
    auto service = LocationService::desktop(nmea);
    EXPECT_TRUE(await(service->serviceEnabled()));
    EXPECT_EQ(await(service->checkPermission()), LocationPermission::granted);
    const auto fix = await(service->currentPosition(LocationAccuracy::high, 5000));
    ASSERT_TRUE(fix.has_value()) << fix.error().toStdString();
    EXPECT_NEAR(fix->latitude, 31.24033, 1e-4);
    EXPECT_NEAR(fix->longitude, 121.47167, 1e-4);
    // The service yields coordinates but no place name, which is why the page test below expects
    // fallback texts.
    EXPECT_FALSE(await(service->reverseGeocode(fix->latitude, fix->longitude)).has_value());
}

TEST_F(LocationReplayTest, ThePublishPageSendsTheReplayedPlace) {
    auto replay = LocationService::desktop(nmea);
    // Only a raw pointer is handed over; replay keeps the ownership, so it has to stay alive until
    // the current service is set back to null.
    LocationService::setCurrent(replay.get());
    UploadService uploads(*api);
    Preferences prefs(dir.filePath("prefs.ini"), QString());
    QWidget window;
    window.resize(420, 800);
    auto* page = new moments::PublishMomentPage(false, {service.get(), &uploads, &prefs}, &window);
    window.show();
    await(page->toggleMomentLocation());
    ASSERT_TRUE(page->location().has_value());
    EXPECT_EQ(page->location()->name, QStringLiteral("未知位置"));
    await(page->submitMoment());  // a place alone is no post
    EXPECT_TRUE(requestsTo("/api/moments/publish").isEmpty());
    page->textField()->setPlainText(QStringLiteral("外滩"));
    await(page->submitMoment());
    ASSERT_EQ(requestsTo("/api/moments/publish").size(), 1);
    const QJsonObject place =
        bodyOf(requestsTo("/api/moments/publish").first()).value("location").toObject();
    EXPECT_EQ(place.value("name").toString(), QStringLiteral("未知位置"));
    EXPECT_EQ(place.value("address").toString(), QStringLiteral("未知地址"));
    EXPECT_NEAR(place.value("latitude").toDouble(), 31.24033, 1e-4);
    EXPECT_NEAR(place.value("longitude").toDouble(), 121.47167, 1e-4);
    LocationService::setCurrent(nullptr);
    // The page is a child of the window. Deleting it by hand also takes it off the window's child
    // list, so the window does not delete it a second time.
    delete page;
}

}  // namespace
}  // namespace zelvora::test
