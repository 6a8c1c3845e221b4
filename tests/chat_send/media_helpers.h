#pragma once

// What the media send tests share: a video probe that answers at once, and
// a wait for every record of a chat to be confirmed.

#include <QImage>
#include <QSaveFile>
#include <QStringList>
#include <QTimer>

#include "messaging/chat_message_state.h"
#include "messaging/message_record.h"
#include "platform/video_probe.h"
#include "support/async.h"

namespace zelvora::test {

// A probe that reports `size` at once and writes a small JPEG thumbnail,
// noting where it was asked to write it.
class QuickProbe : public VideoProbe {
public:
    explicit QuickProbe(QSize size = QSize(640, 360)) : size_(size) {}
    VideoProbeJob* probe(const QString&, QObject* parent) override {
        auto* job = new VideoProbeJob(parent);
        const QSize size = size_;
        QTimer::singleShot(0, job, [job, size] { Q_EMIT job->finished(size, {}); });
        return job;
    }
    QCoro::Task<bool> generateThumbnail(QString target, QString, int) override {
        targets.append(target);
        QImage image(16, 9, QImage::Format_RGB32);
        image.fill(Qt::green);
        QSaveFile file(target);
        co_return file.open(QIODevice::WriteOnly) && image.save(&file, "JPEG", 75) && file.commit();
    }
    QStringList targets;

private:
    QSize size_;
};

// Waits until the chat holds `count` records, every one confirmed by the
// server.
inline bool allConfirmed(const messaging::ChatMessageState& chat, int count) {
    return waitUntil([&] {
        if (int(chat.messages().size()) != count) return false;
        for (const store::Message& m : chat.messages())
            if (messaging::isPending(m)) return false;
        return true;
    });
}

}  // namespace zelvora::test
