// Speech-to-text: a scripted transcript per voice address.

#include "subsystems/asr.h"

#include <QHash>
#include <QMutex>

#include "dev_server_p.h"

namespace zelvora {
namespace {

// Tests or tools script transcripts through the two setters and the route reads them back, all
// through one process-wide hash whose mutex is held for each insert, clear or lookup.
struct ScriptedTranscripts {
    QMutex lock;
    QHash<QString, QString> byUrl;
};

ScriptedTranscripts& scriptedTranscripts() {
    // Built on first use, and C++ makes that first construction thread-safe, so callers need no
    // set-up call.
    static ScriptedTranscripts s;
    return s;
}

HttpReply asrRouteTranscribe(RestCall& c) {
    const QJsonValue url = c.body.value("url");
    if (!url.isString() || url.toString().isEmpty())
        return apiError(400, QStringLiteral("语音地址无效"));
    ScriptedTranscripts& s = scriptedTranscripts();
    QMutexLocker locked(&s.lock);
    // A miss is still a success: value() yields an empty string for an unscripted address.
    return apiOk(QJsonObject{{"text", s.byUrl.value(url.toString())}});
}

const DevServerModule asrModule("asr", [](DevServerTables& t) {
    t.routes.add("POST", QStringLiteral("/api/asr/transcribe"), asrRouteTranscribe);
});

}  // namespace

void setScriptedTranscript(const QString& voiceUrl, const QString& text) {
    ScriptedTranscripts& s = scriptedTranscripts();
    QMutexLocker locked(&s.lock);
    s.byUrl.insert(voiceUrl, text);
}

void clearScriptedTranscripts() {
    ScriptedTranscripts& s = scriptedTranscripts();
    QMutexLocker locked(&s.lock);
    s.byUrl.clear();
}

}  // namespace zelvora
