// Links against the devserver: the user lookup, the binding activation and
// the pages they open.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "app/deep_link_handler.h"
#include "app/main_window.h"
#include "app/placeholder_pages.h"
#include "app/push_binding_service.h"
#include "app/root_view.h"
#include "contacts/contact_links.h"
#include "contacts/user_profile_page.h"
#include "dev_server.h"
#include "net/api_client.h"
#include "platform/deep_link_source.h"
#include "support/async.h"
#include "ui/navigator.h"

using namespace zelvora;
using namespace zelvora::test;

namespace {

class DeepLinks : public ::testing::Test {
protected:
    void SetUp() override {
        Navigator::setAnimationsEnabled(false);
        ASSERT_TRUE(server.start(0));
        alice = server.addUser("alice", "secret-pass", QStringLiteral("爱丽丝"));
        bob = server.addUser("bob", "secret-pass", QStringLiteral("王大伟"));
        api = std::make_unique<ApiClient>(server.baseUrl());
        api->setToken(server.issueToken(alice));
        bindings = std::make_unique<PushBindingService>(*api);
        window.resize(1200, 800);
        root = new RootView(key, &window);
        window.setContent(root);
        window.show();
        handler = std::make_unique<DeepLinkHandler>(key, api.get(), bindings.get());
        // The groups' join page stands in as a page that keeps its code.
        savedLinks = contacts::contactPageLinks();
        contacts::contactPageLinks().groupInvitation = [](const QString& code) {
            auto* page = new QWidget;
            page->setObjectName(QStringLiteral("GroupInvitationPage"));
            page->setProperty("code", code);
            return page;
        };
    }
    void TearDown() override {
        contacts::contactPageLinks() = savedLinks;
        Navigator::setAnimationsEnabled(true);
    }
    static QString codeOf(const QWidget* page) {
        return page && page->objectName() == QStringLiteral("GroupInvitationPage")
                   ? page->property("code").toString()
                   : QStringLiteral("<no join page>");
    }
    contacts::ContactPageLinks savedLinks;

    // Handles a link and waits until its profile lookup (if any) ended.
    void open(const QString& link, bool lookup) {
        QSignalSpy done(handler.get(), &DeepLinkHandler::profileLookupFinished);
        handler->handleDeepLink(link);
        if (lookup) {
            ASSERT_TRUE(waitUntil([&] { return done.count() == 1; }, 10000));
        }
        pump(100);
    }
    QStringList paths() {
        QStringList out;
        for (const RecordedRequest& r : server.requests()) out << r.method + " " + r.path;
        return out;
    }
    Navigator* nav() { return key.navigator(); }

    DevServer server;
    QString alice, bob;
    std::unique_ptr<ApiClient> api;
    std::unique_ptr<PushBindingService> bindings;
    NavigatorKey key;
    MainWindow window;
    RootView* root = nullptr;
    std::unique_ptr<DeepLinkHandler> handler;
};

}  // namespace

TEST_F(DeepLinks, InvitationsOpenTheirPages) {
    open("zelvora://invite?=" + bob, true);
    auto* profile = qobject_cast<contacts::UserProfilePage*>(nav()->top());
    ASSERT_NE(profile, nullptr);
    EXPECT_EQ(profile->user().value("id").toVariant().toString(), bob);
    EXPECT_EQ(profile->name(), QStringLiteral("王大伟"));

    open("https://example.com/share/invite?=" + bob, true);
    EXPECT_EQ(nav()->depth(), 3);

    // "invitegroup" is no user invitation.
    open("zelvora://invitegroup?=g-77", false);
    EXPECT_EQ(codeOf(nav()->top()), "g-77");
    open("https://example.com/invitegroup?=g-78", false);
    EXPECT_EQ(codeOf(nav()->top()), "g-78");
    EXPECT_EQ(nav()->depth(), 5);
}

TEST_F(DeepLinks, IdsAreOnePathSegmentAndBindingsAreActivated) {
    server.clearRecords();
    // Parameters after the id belong to the id: one encoded segment, no such user.
    open("zelvora://invite?=" + bob + "&x=1", true);
    EXPECT_EQ(nav()->depth(), 1);
    // (The server records paths decoded.)
    EXPECT_EQ(paths(), QStringList{"GET /appserver/api/user/" + bob + "&x=1"});

    // A path in the id stays inside the id; "." and ".." ask nothing at all.
    server.clearRecords();
    open("zelvora://invite?=../friend/list", true);
    open("zelvora://invite?=..", true);
    open("zelvora://invite?=.", true);
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().at(0).path, "/appserver/api/user/../friend/list");
    EXPECT_EQ(server.requests().at(0).status, 404);
    EXPECT_EQ(nav()->depth(), 1);

    // A link with only "binding_uid" activates it and opens nothing.
    server.clearRecords();
    open("zelvora://bind?binding_uid=b-1", false);
    ASSERT_TRUE(waitUntil([&] { return !server.requests().isEmpty(); }, 10000));
    const RecordedRequest r = server.requests().constFirst();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/appserver/api/push/pushda/active");
    EXPECT_EQ(QJsonDocument::fromJson(r.body).object(), (QJsonObject{{"bindingUid", "b-1"}}));
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_EQ(nav()->depth(), 1);

    // Both at once: the binding and the profile.
    server.clearRecords();
    open("zelvora://invite?=" + bob + "&binding_uid=b-2", true);
    EXPECT_TRUE(waitUntil([&] { return server.requests().size() == 2; }, 10000));
}

TEST_F(DeepLinks, TheInitialLinkThenTheStream) {
    DeepLinkSource source(QString("zelvora://invitegroup?=g-1"));
    await(handler->initDeepLinks(source));
    EXPECT_EQ(codeOf(nav()->top()), "g-1");
    int raised = 0;
    handler->setWindowActivator([&] { ++raised; });
    // The same link twice opens its page twice.
    Q_EMIT source.linkReceived("zelvora://invitegroup?=g-2");
    Q_EMIT source.linkReceived("zelvora://invitegroup?=g-2");
    EXPECT_EQ(nav()->depth(), 4);
    EXPECT_EQ(raised, 2);
}
