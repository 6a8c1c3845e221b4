#pragma once

// The message list of an open chat, offscreen in a window of its own: the
// real chat state against the devserver and alice's store file, a
// recording chat-page host, and the second chat pages a jump opens.

#include <QDateTime>
#include <QTest>

#include "../messaging/chat_fixture.h"
#include "../render/recording_host.h"
#include "chat/list/message_list_area.h"
#include "chat/list/message_list_view.h"
#include "render/message_bubble.h"
#include "store/auxiliary_dao.h"

namespace zelvora::test {

class ListFixture : public ChatFixture {
protected:
    void TearDown() override {
        window.reset();
        ChatFixture::TearDown();
    }

    chat::MessageListView* showList(messaging::ChatMessageState* chat, QSize size = {420, 640}) {
        window = std::make_unique<QWidget>();
        window->resize(size);
        view = new chat::MessageListView(*chat, host, window.get());
        view->setGeometry(QRect(QPoint(), size));
        view->setScrollController(&scroll);
        view->setOpenChatRoute([this](const ui::ChatRouteArgs& args) { routes.append(args); });
        window->show();
        pump(30);
        return view;
    }
    chat::MessageListArea* area() const { return view->area(); }

    // Stored rows of `conv`: one per entry of `times` (ms, seconds, or 0),
    // seqs counting up from `firstSeq`.
    void storeAt(const QString& conv, qint64 firstSeq, const QList<qint64>& times,
                 const QString& sender) {
        QList<store::Message> rows;
        for (int i = 0; i < times.size(); ++i) {
            store::Message m;
            m.seqId = firstSeq + i;
            m.id = QStringLiteral("st-%1-%2").arg(conv).arg(m.seqId);
            m.conversationId = conv;
            m.senderId = sender;
            m.content = QStringLiteral("stored %1").arg(m.seqId);
            m.createdAt = times.at(i);
            rows.append(m);
        }
        await(db->messages().upsertMessages(rows));
    }
    QString storedId(const QString& conv, qint64 seq) const {
        return QStringLiteral("st-%1-%2").arg(conv).arg(seq);
    }

    // The laid-out row of a record, or null.
    const chat::MessageListArea::Row* row(const QString& messageId) const {
        for (const auto& r : area()->rows())
            if (r.messageId == messageId) return &r;
        return nullptr;
    }
    // Where each bubble on screen stands.
    QMap<QString, int> rowTops() const {
        QMap<QString, int> tops;
        for (const auto& r : area()->rows()) tops.insert(r.messageId, r.bubbleRect.top());
        return tops;
    }
    // Scrolls to the far end until `count` records are loaded.
    bool loadUntil(messaging::ChatMessageState* chat, int count) {
        return waitUntil([&] {
            if (chat->messages().size() >= count) return true;
            if (!chat->isLoadingMore()) area()->setOffset(area()->maxOffset());
            return false;
        });
    }

    RecordingHost host;
    std::unique_ptr<QWidget> window;
    chat::MessageListView* view = nullptr;
    QList<ui::ChatRouteArgs> routes;
};

}  // namespace zelvora::test
