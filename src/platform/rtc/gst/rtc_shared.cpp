#include <QCoreApplication>

#include "platform/preferences.h"
#include "platform/rtc/gst/gst_room_engine.h"

namespace zelvora::rtc {

QCoro::Task<RtcEngine*> RtcEngine::shared() {
    if (RtcEngine* engine = sharedOverride()) co_return engine;
    static GstRoomEngine* engine = [] {
        auto* e = new GstRoomEngine(QCoreApplication::instance());
        // The room server's address (for the devserver's sdkAppId) and the
        // test devices come from the environment first, then the settings.
        QString url = qEnvironmentVariable("ZELVORA_RTC_URL");
        if (url.isEmpty())
            url = Preferences::instance()
                      .getString(QStringLiteral("rtc/serverUrl"))
                      .value_or(QString());
        e->setServerUrl(url);
        bool testSources = qEnvironmentVariableIntValue("ZELVORA_RTC_TEST_SOURCES") == 1;
        if (!testSources)
            testSources =
                Preferences::instance().getBool(QStringLiteral("rtc/testSources")).value_or(false);
        e->setTestSourcesEnabled(testSources);
        return e;
    }();
    co_return engine;
}

}  // namespace zelvora::rtc
