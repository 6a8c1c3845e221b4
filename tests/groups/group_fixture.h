#pragma once

// alice's group "爬山" against the real devserver (her socket, sync layer and
// store file), bob and carol in it, bob on a raw socket of his own; the
// settings fixture's narrow window, navigator and recorded toasts.

#include <QBuffer>
#include <QImage>
#include <QPaintEvent>
#include <QRegion>

#include "chat_settings/settings_fixture.h"
#include "groups/group_settings_page.h"

namespace zelvora::test {

// The paint regions a list's viewport received while recording.
class ViewportPaintProbe : public QObject {
public:
    explicit ViewportPaintProbe(QWidget* viewport) { viewport->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint && recording)
            painted += static_cast<QPaintEvent*>(e)->region();
        return false;
    }
    bool recording = false;
    QRegion painted;
};

class GroupFixture : public SettingsFixture {
protected:
    void SetUp() override {
        SettingsFixture::SetUp();
        carol = server->addUser("carol", "secret-pass", QStringLiteral("陈思思"));
        group = server->addGroup(QStringLiteral("爬山"), alice, {bob, carol});
        connectQuietly();
        bobClient();  // bob hears the group from the start
    }
    void TearDown() override {
        while (ui::ModalLayer* layer = ui::ModalLayer::top()) {
            if (layer->isClosed()) break;
            layer->close();
        }
        SettingsFixture::TearDown();
    }

    // The group map as the chat page hands it over.
    QVariantMap groupChatMap() const {
        return {{"id", group},
                {"type", 1},
                {"name", QStringLiteral("爬山")},
                {"groupName", QStringLiteral("爬山")},
                {"ownerId", alice}};
    }

    // The settings page for `map`, pushed on the navigator (first route below
    // it), its member list answered.
    groups::GroupSettingsPage* openPage(const QVariantMap& map, bool waitMembers = true) {
        shared = messaging::ChatConversation::create(map);
        nav->push(Route{new QWidget, RouteTransition::none});
        auto* page = new groups::GroupSettingsPage(*sync, shared);
        nav->push(Route{page, RouteTransition::none});
        if (waitMembers) {
            EXPECT_TRUE(waitUntil([page] { return page->state().members().size() > 0; }))
                << "no member list";
        }
        EXPECT_TRUE(waitUntil([page] { return page->nicknameLoaded(); }));
        return page;
    }

    // Frames alice sent of `type`, as the devserver recorded them.
    QList<QJsonObject> aliceSent(const QString& type) const {
        return server->framesFromUser(alice, type);
    }
    bool waitSent(const QString& type, qsizetype count = 1) {
        return waitUntil([&] { return aliceSent(type).size() >= count; });
    }
    std::optional<store::Conversation> storedRow() {
        return await(db->conversations().getConversation(group));
    }
    // Stores the group row as the conversation list would.
    void storeGroupRow() {
        store::Conversation row;
        row.id = group;
        row.type = 1;
        row.groupName = QStringLiteral("爬山");
        await(db->conversations().upsertConversations({row}));
    }
    // Pushes a frame to alice's socket and waits for it to reach her sync layer.
    void pushToAlice(const QJsonObject& frame) {
        QSignalSpy spy(sync, &sync::SyncService::groupEvents);
        const QString type = frame.value("type").toString();
        server->pushToUser(alice, frame);
        EXPECT_TRUE(waitUntil([&] {
            for (const QList<QVariant>& args : spy)
                if (args.at(0).toJsonObject().value("type").toString() == type) return true;
            return false;
        })) << type.toStdString();
    }
    // A picture of one colour stored on the devserver under `key`; its address.
    QString putPicture(const QString& key, const QColor& colour, int side = 64) {
        QImage image(side, side, QImage::Format_RGB32);
        image.fill(colour);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return server->putObject(key, png, "image/png");
    }
    static ui::ModalLayer* topLayer() {
        ui::ModalLayer* layer = ui::ModalLayer::top();
        return layer && !layer->isClosed() ? layer : nullptr;
    }

    QString carol;
    QString group;
    QSharedPointer<messaging::ChatConversation> shared;
};

}  // namespace zelvora::test
