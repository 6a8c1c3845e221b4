/*
 * Lets benches satisfy render::BubbleHost without building a page; the coroutine overrides
 * complete without suspending, so code that awaits one carries on with no dialog in between.
 */
#pragma once

// A chat page stand-in for bubbles in benches: every callback does nothing.

#include <QJsonObject>
#include <optional>

#include "render/bubble_host.h"

namespace zelvora::bench {

class QuietHost : public render::BubbleHost {
public:
    void onReply(const QJsonObject&) override {}
    void onStartCall(int) override {}
    void onResend(const QString&) override {}
    void onRemoveLocal(const QString&) override {}
    void onToggleSelect(const QJsonObject&) override {}
    void onEnterMultiSelect(const QJsonObject&) override {}
    void onPin(const QString&) override {}
    void onUnpin(const QString&) override {}
    void insertMention(const QString&, const QString&) override {}
    void jumpToQuotedMessage(const QString&) override {}
    QCoro::Task<std::optional<QJsonObject>> openForwardPicker(QString) override {
        co_return std::nullopt;
    }
    // The co_return is what makes this a coroutine; with an empty body the function would return
    // no Task at all.
    QCoro::Task<void> openReportDialog(QString, QString) override { co_return; }
    void sendFrame(const QJsonObject&) override {}
    QCoro::Task<void> deletePendingMessage(QString) override { co_return; }
};

}  // namespace zelvora::bench
