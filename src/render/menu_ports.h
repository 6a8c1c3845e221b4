#pragma once

#include <QCoroTask>
#include <QString>
#include <functional>
#include <optional>

namespace zelvora::render {

// The outcome of adding a favourite sticker: success, or the error text.
struct StickerAddResult {
    bool ok = false;
    std::optional<QString> error;
};

// Services the action menu reaches through seams that later subsystems fill
// at start-up: speech-to-text and its transcript store (voice), and the
// sticker service (media). Unfilled, "转文字" fails with "asr_failed", every
// voice message counts as untranscribed and adding a sticker fails.
struct MenuPorts {
    // Transcribes the voice at `voiceUrl` for `messageId` and stores the
    // text; true when a transcript was stored.
    std::function<QCoro::Task<bool>(QString voiceUrl, QString messageId)> transcribe;
    // Preferred over `transcribe` when set: the transcript of the voice at
    // `voiceUrl` (nothing on failure), which the menu stores with
    // `storeTranscript` only while it is still shown.
    std::function<QCoro::Task<std::optional<QString>>(QString voiceUrl)> transcribeText;
    std::function<void(const QString& messageId, const QString& text)> storeTranscript;
    // Whether the transcript store holds a text for `messageId`.
    std::function<bool(const QString& messageId)> hasTranscript;
    std::function<QCoro::Task<StickerAddResult>(QString url)> addStickerFromUrl;
};

const MenuPorts& menuPorts();
void setMenuPorts(MenuPorts ports);

}  // namespace zelvora::render
