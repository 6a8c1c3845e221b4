#pragma once

// alice's store file and sync layer (against the real devserver), a window
// holding the root navigator, and stored picture and video rows to browse.

#include <QApplication>
#include <QDateTime>
#include <QJsonDocument>
#include <QScrollBar>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QWidget>

#include "chat/gallery/media_gallery_grid.h"
#include "chat/gallery/media_gallery_page.h"
#include "messaging/chat_fixture.h"
#include "render/image_viewer_page.h"
#include "ui/navigator.h"

namespace zelvora::test {

class GalleryFixture : public ChatFixture {
protected:
    void SetUp() override {
        ChatFixture::SetUp();
        Navigator::setAnimationsEnabled(false);
        window = std::make_unique<QWidget>();
        window->resize(400, 700);
        nav = new Navigator(window.get());
        nav->resize(window->size());
        root = new QWidget;
        nav->push(Route{root, RouteTransition::none});
        window->show();
        navigatorKey().setNavigator(nav);
    }
    void TearDown() override {
        navigatorKey().setNavigator(nullptr);
        window.reset();
        Navigator::setAnimationsEnabled(true);
        ChatFixture::TearDown();
    }

    static QString picture(const QString& url) {
        return QString::fromUtf8(
            QJsonDocument(QJsonObject{{"url", url}, {"width", 800}, {"height", 600}})
                .toJson(QJsonDocument::Compact));
    }
    static QString urlOf(qint64 seq) {
        return QStringLiteral("http://pics.invalid/%1.jpg").arg(seq);
    }

    // A stored media row of bob's in the direct chat.
    static store::Message mediaRow(qint64 seq, const QString& content, int contentType = 1,
                                   std::optional<qint64> createdAt = kJuly2023) {
        store::Message m;
        m.id = QStringLiteral("media-%1").arg(seq);
        m.conversationId = QString();  // set by storeRows
        m.senderId = QStringLiteral("bob");
        m.content = content;
        m.contentType = contentType;
        m.seqId = seq;
        m.createdAt = createdAt;
        return m;
    }
    void storeRows(QList<store::Message> rows) {
        for (store::Message& m : rows) m.conversationId = direct;
        await(db->messages().upsertMessages(rows));
    }
    // Pictures at seqs [from, to], each with its own address.
    void storePictures(qint64 from, qint64 to) {
        QList<store::Message> rows;
        for (qint64 seq = from; seq <= to; ++seq) rows.append(mediaRow(seq, picture(urlOf(seq))));
        storeRows(rows);
    }

    // The gallery of the direct chat, pushed over the root page, once its
    // first read has settled.
    chat::MediaGalleryPage* openGallery() {
        auto* page = new chat::MediaGalleryPage(*sync, direct, QStringLiteral("图片与视频"),
                                                messaging::ChatConversation::create(directMap()));
        nav->push(Route{page, RouteTransition::none});
        EXPECT_TRUE(waitUntil([&] { return !page->loading(); }));
        return page;
    }
    // Scrolls the grid to its bottom and waits for the end of that movement.
    static void scrollToEnd(chat::MediaGalleryPage* page) {
        QScrollBar* bar = page->grid()->verticalScrollBar();
        QSignalSpy ended(page->grid(), &chat::MediaGalleryGrid::scrollEnded);
        bar->setValue(bar->value() == bar->maximum() ? bar->maximum() - 1 : bar->maximum());
        EXPECT_TRUE(waitUntil([&] { return !ended.isEmpty(); }));
    }
    static void clickTile(chat::MediaGalleryPage* page, int index) {
        page->grid()->ensureItemVisible(index);
        QTest::mouseClick(page->grid()->viewport(), Qt::LeftButton, {},
                          page->grid()->tileRect(index).center());
    }

    // A long write of another conversation's rows, started now: store calls
    // issued after it wait for it (the store answers in order), so a page
    // opened meanwhile is surely still reading.
    QCoro::Task<void> occupyStore() {
        QList<store::Message> rows;
        for (qint64 seq = 1; seq <= 5000; ++seq) {
            store::Message m = mediaRow(seq, QStringLiteral("text"), 0);
            m.id = QStringLiteral("elsewhere-%1").arg(seq);
            m.conversationId = QStringLiteral("elsewhere");
            rows.append(m);
        }
        return db->messages().upsertMessages(rows);
    }

    // Runs SQL on the store file through a connection of its own.
    void onStoreFile(const QStringList& statements) {
        const QString path = await(db->currentDatabasePath());
        const QString name = QStringLiteral("gallery-side");
        {
            QSqlDatabase side = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            side.setDatabaseName(path);
            ASSERT_TRUE(side.open());
            for (const QString& sql : statements) {
                QSqlQuery q(side);
                ASSERT_TRUE(q.exec(sql)) << qPrintable(sql);
            }
            side.close();
        }
        QSqlDatabase::removeDatabase(name);
    }
    // Lets every store call issued so far answer, and their callers resume.
    void settleStore() {
        (void)await(db->messages().countMessages());
        QCoreApplication::processEvents();
    }

    static constexpr qint64 kJuly2023 = 1'689'400'000'000;  // 2023-07-15
    std::unique_ptr<QWidget> window;
    Navigator* nav = nullptr;
    QWidget* root = nullptr;
};

}  // namespace zelvora::test
