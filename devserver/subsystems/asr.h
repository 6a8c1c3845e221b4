#pragma once

#include <QString>

namespace zelvora {

// Speech-to-text of the stand-in server: POST "/api/asr/transcribe" answers
// the transcript scripted for a voice address ("" for any other). Shared by
// every server of the process.
void setScriptedTranscript(const QString& voiceUrl, const QString& text);
void clearScriptedTranscripts();

}  // namespace zelvora
