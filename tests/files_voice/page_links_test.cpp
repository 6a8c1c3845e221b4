// A row or card whose page nothing installed reports the missing link (which
// fails a test through the shared test main) and opens nothing.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <functional>

#include "render/card_bodies.h"
#include "render/chat_record_page.h"
#include "render/page_factories.h"
#include "ui/navigator.h"

using namespace zelvora;
using namespace zelvora::render;

namespace {

// Empties the page factories, uses two rows and a notice card that need them, and checks that each
// use adds one test failure naming the missing link while the navigator stays on the same page.
// failuresAddedBy catches those expected failures so that they do not count against the test
// itself. The factories and the animation switch are global state, so the factories are saved
// before they are emptied and set again after the loop.
QString linkTestJson(const QJsonObject& o) {
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// The failures `action` adds to the running test, kept from it.
QStringList failuresAddedBy(const std::function<void()>& action) {
    ::testing::TestPartResultArray results;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
        // The reporter takes failures just while it lives and just from this thread, so the action
        // has to report before it returns.
        action();
    }
    QStringList messages;
    for (int i = 0; i < results.size(); ++i)
        messages << QString::fromStdString(results.GetTestPartResult(i).message());
    return messages;
}

TEST(PageLinks, UninstalledRenderPagesFailLoudly) {
    Navigator::setAnimationsEnabled(false);
    const PageFactories saved = pageFactories();
    setPageFactories({});
    QWidget window;
    window.resize(420, 760);
    auto* nav = new Navigator(&window);
    nav->resize(window.size());
    // The order matters: activateRow(0) below means the picture and activateRow(1) the profile
    // card.
    const QJsonArray records{
        QJsonObject{{"senderName", "Ann"},
                    {"contentType", 1},
                    {"content", linkTestJson({{"url", "http://127.0.0.1:9/a.jpg"}})}},
        QJsonObject{{"senderName", "Ann"},
                    {"contentType", 13},
                    {"content", linkTestJson({{"name", "Zed"}})}},
    };
    auto* page = new ChatRecordPage(records);
    nav->push(Route{page, RouteTransition::none});
    window.show();
    CardBody notice(
        CardBody::Kind::notice,
        QJsonObject{{"contentType", 12}, {"content", linkTestJson({{"notifType", "deposit"}})}},
        {});

    const struct {
        const char* link;
        std::function<void()> use;
    } cases[] = {
        {"imageViewer", [&] { page->activateRow(0); }},
        {"profileCard", [&] { page->activateRow(1); }},
        {"transactionDetail",
         [&] {
             notice.activate(ContentHit{ContentHit::Kind::body, {}, 0}, ContentContext{page});
         }},
    };
    for (const auto& c : cases) {
        const QStringList failures = failuresAddedBy(c.use);
        // An assertion, since at(0) below needs an entry.
        ASSERT_EQ(failures.size(), 1) << c.link << ": " << failures.join('\n').toStdString();
        // The message must end with the link's name, so whatever text comes before it is free to
        // change.
        EXPECT_TRUE(failures.at(0).endsWith(QStringLiteral("render::pageFactories().") + c.link))
            << failures.at(0).toStdString();
        EXPECT_EQ(nav->top(), page) << c.link;
    }

    setPageFactories(saved);
    Navigator::setAnimationsEnabled(true);
}

}  // namespace
