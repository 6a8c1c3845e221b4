/*
 * Appends the arguments of each action callback to public lists in call order, so a test can drive
 * a bubble and then compare them. Frames and pending deletions are recorded first and then passed
 * to an optional function, while the picker's answer and the own name and avatar are plain fields
 * the test sets beforehand.
 */
#pragma once

// A chat page stand-in for the bubbles: records every callback, answers the
// forward picker and report dialog from the test, and hands frames and
// outbox deletions to whatever the test plugs in (the real socket service
// and store in the devserver tests).

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QStringList>
#include <functional>
#include <optional>

#include "render/bubble_host.h"

namespace zelvora::test {

class RecordingHost : public QObject, public render::BubbleHost {
public:
    void onReply(const QJsonObject& m) override { replies.append(m); }
    void onStartCall(int callType) override { calls.append(callType); }
    void onResend(const QString& id) override { resends.append(id); }
    void onRemoveLocal(const QString& id) override { removed.append(id); }
    void onToggleSelect(const QJsonObject& m) override { toggles.append(m); }
    void onEnterMultiSelect(const QJsonObject& m) override { multiSelects.append(m); }
    void onPin(const QString& id) override { pins.append(id); }
    void onUnpin(const QString& id) override { unpins.append(id); }
    void insertMention(const QString& userId, const QString& name) override {
        mentions.append({userId, name});
    }
    void jumpToQuotedMessage(const QString& id) override { jumps.append(id); }
    // Answers without waiting, so forwardChoice must be set before the picker is opened. Left
    // unset, it is nullopt.
    QCoro::Task<std::optional<QJsonObject>> openForwardPicker(QString source) override {
        forwardSources.append(source);
        co_return forwardChoice;
    }
    QCoro::Task<void> openReportDialog(QString target, QString kind) override {
        reports.append({target, kind});
        co_return;
    }
    void sendFrame(const QJsonObject& frame) override {
        frames.append(frame);
        // The frame is already in the list when the sink runs. An unset sink is skipped, since
        // calling an empty std::function throws.
        if (frameSink) frameSink(frame);
    }
    QCoro::Task<void> deletePendingMessage(QString clientMessageId) override {
        pendingDeletes.append(clientMessageId);
        // Awaited, so the caller resumes only once the plugged-in deletion has finished. The id is
        // taken by value because the coroutine may outlive the caller's string.
        if (pendingDeleter) co_await pendingDeleter(clientMessageId);
    }
    QString ownAvatarUrl() const override { return ownAvatar; }
    QString ownName() const override { return ownNameText; }
    // The method is const but has to return a mutable QObject, hence the cast.
    QObject* lifetime() const override { return const_cast<RecordingHost*>(this); }

    QList<QJsonObject> replies, toggles, multiSelects, frames;
    QList<int> calls;
    QStringList resends, removed, pins, unpins, jumps, forwardSources, pendingDeletes;
    QList<QPair<QString, QString>> mentions, reports;
    std::optional<QJsonObject> forwardChoice;
    std::function<void(const QJsonObject&)> frameSink;
    std::function<QCoro::Task<void>(QString)> pendingDeleter;
    QString ownAvatar;
    QString ownNameText;
};

}  // namespace zelvora::test
