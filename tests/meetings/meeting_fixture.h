#pragma once

// Meetings over a real devserver on loopback (its room server is a real
// janus): alice signed in on the REST client, bob and carol beside her.

#include <QJsonDocument>

#include "meetings/meeting_service.h"
#include "meetings/meeting_state.h"
#include "net_ws/ws_fixture.h"
#include "ui/toast.h"
#include "ui/toast_view.h"

namespace zelvora::test {

// The fixture's shrunk clock, except every limit of ten seconds and more: a
// room is made by the real janus, which takes its time on a loaded machine.
class MeetingTestClock : public WsTestClock {
public:
    using WsTestClock::WsTestClock;
    int delayMs(int nominalMs) const override {
        if (nominalMs >= 10'000) return nominalMs;
        return WsTestClock::delayMs(nominalMs);
    }
};

// The message of the toast shown now; empty when none is.
inline QString shownToastText() {
    auto* toast = qobject_cast<ToastView*>(currentToast());
    return toast ? toast->message() : QString();
}

class MeetingFixture : public WsFixture {
protected:
    void SetUp() override {
        WsFixture::SetUp();
        Clock::setCurrent(&meetingClock);
        ASSERT_TRUE(await(server->roomServer().ensureStarted()))
            << "the room server (janus) did not start: "
            << server->roomServer().lastError().toStdString();
        carol = server->addUser("carol", "secret-pass", QStringLiteral("卡罗尔"));
        bobApi = std::make_unique<ApiClient>(server->baseUrl());
        bobApi->setToken(server->issueToken(bob, "dev-b"));
        carolApi = std::make_unique<ApiClient>(server->baseUrl());
        carolApi->setToken(server->issueToken(carol, "dev-c"));
    }
    void TearDown() override {
        bobApi.reset();
        carolApi.reset();
        WsFixture::TearDown();
    }

    // Requests the server answered under "/appserver" + `path` (exact), in order.
    QList<RecordedRequest> requestsTo(const QString& path) const {
        QList<RecordedRequest> out;
        for (const RecordedRequest& r : server->requests())
            if (r.path == QStringLiteral("/appserver") + path) out.append(r);
        return out;
    }
    QList<RecordedRequest> meetingRequests() const {
        QList<RecordedRequest> out;
        for (const RecordedRequest& r : server->requests())
            if (r.path.startsWith(QStringLiteral("/appserver/api/meeting"))) out.append(r);
        return out;
    }
    static QJsonObject bodyOf(const RecordedRequest& r) {
        return QJsonDocument::fromJson(r.body).object();
    }
    // Creates a meeting as alice; its join answer's data.
    QJsonObject createAsAlice(const QString& title, int type = 0, const QString& password = {}) {
        meetings::MeetingService service(*api);
        const QJsonObject answer = await(service.createMeeting(title, type, password));
        EXPECT_TRUE(answer.value("success").toBool())
            << qPrintable(answer.value("message").toString());
        return answer.value("data").toObject();
    }

    MeetingTestClock meetingClock{1'700'000'000'000, 100};
    QString carol;
    std::unique_ptr<ApiClient> bobApi;
    std::unique_ptr<ApiClient> carolApi;
};

}  // namespace zelvora::test
