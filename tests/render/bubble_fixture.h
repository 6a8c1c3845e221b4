/*
 * Installs a clock, switches navigator animations off and registers page factories before each
 * test, then undoes all three afterwards. Tests build a bubble with make, drive it with mouse
 * events, and read the outcome from the recording host, the list of opened pages or the current
 * toast.
 */
#pragma once

// A narrow window (mobile width, so pages open on the navigator) holding a
// page with bubbles, the recording chat-page host, and page factories that
// record what the bubbles open.

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QLabel>
#include <QTest>

#include "platform/clock.h"
#include "recording_host.h"
#include "render/message_bubble.h"
#include "render/page_factories.h"
#include "support/async.h"
#include "ui/navigator.h"
#include "ui/overlay_host.h"
#include "ui/toast.h"
#include "ui/toast_view.h"

namespace zelvora::test {

// Text that does not parse gives an empty object, not an error.
inline QJsonObject record(const char* json) {
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

class BubbleFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Clock::setCurrent(&clock);
        Navigator::setAnimationsEnabled(false);
        nav.resize(width, 900);
        page = new QWidget;
        nav.push(Route{page, RouteTransition::none});
        nav.show();
        // Each factory notes a prefixed entry in opened before returning a plain label, so a test
        // can check which page was asked for and in what order.
        render::PageFactories f;
        f.userHome = [this](const QString& id) -> QWidget* {
            opened.append(QStringLiteral("user:") + id);
            return new QLabel(id);
        };
        f.meTab = [this]() -> QWidget* {
            opened.append(QStringLiteral("me"));
            return new QLabel;
        };
        f.profileCard = [this](const QJsonObject& card) -> QWidget* {
            opened.append(QStringLiteral("card:") + card.value("name").toString());
            return new QLabel;
        };
        render::setPageFactories(f);
    }
    // The factories capture this fixture and the clock is one of its members, so both must be
    // unregistered before the fixture is destroyed.
    void TearDown() override {
        dismissToast();
        render::setPageFactories({});
        Navigator::setAnimationsEnabled(true);
        Clock::setCurrent(nullptr);
    }

    render::MessageBubble* make(const render::BubbleInputs& in) {
        auto* b = new render::MessageBubble(in, &host, page);
        // The height depends on the width, so it is asked for first.
        b->setGeometry(0, 0, width, b->heightForWidth(width));
        b->show();
        return b;
    }
    render::MessageBubble* make(const char* message, bool group = false) {
        render::BubbleInputs in;
        in.message = record(message);
        in.isGroup = group;
        in.currentUserId = QStringLiteral("me-id");
        in.conversation = record(R"({"id":"c1","avatar":"","type":0})");
        return make(in);
    }
    // Empty both when no toast is up and when the current one is not a ToastView.
    QString toastText() const {
        auto* t = qobject_cast<ToastView*>(currentToast());
        return t ? t->message() : QString();
    }
    // Holds until the long-press timer (500 / 10 ms) has fired, however late
    // a loaded machine runs it, then releases.
    void longPress(render::MessageBubble* b, QPoint at) {
        QTest::mousePress(b, Qt::LeftButton, {}, at);
        // A timeout is recorded without leaving the function, so the button is still released.
        EXPECT_TRUE(waitUntil([&] { return !b->longPressPending(); }, 10000));
        QTest::mouseRelease(b, Qt::LeftButton, {}, at);
    }

    static constexpr int width = 500;
    ManualClock clock{1'700'000'000'000, 10};
    Navigator nav;
    QWidget* page = nullptr;
    RecordingHost host;
    QStringList opened;
};

}  // namespace zelvora::test
