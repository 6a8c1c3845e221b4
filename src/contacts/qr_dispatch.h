#pragma once

#include <QCoroTask>
#include <QImage>
#include <QSize>
#include <QString>
#include <optional>

class QWidget;

namespace zelvora {
class ApiClient;
}

namespace zelvora::ui {
class ImageCache;
}

namespace zelvora::contacts {

// The invite links a QR code or a deep link carries: a user invite
// ("http(s)://…/invite?=<code>" or "zelvora://invite?=<code>") and a group
// invite (the same with "invitegroup"). Matches anywhere in the text, case
// as written, within one line: the code is the rest of the line after the
// (last, in the web forms) marker.
class InviteLinkParser {
public:
    // The raw code of the first user (group) pattern that matches, in order.
    [[nodiscard]] static std::optional<QString> userInviteCode(const QString& text);
    [[nodiscard]] static std::optional<QString> groupInviteCode(const QString& text);
    // A code that may go into a request path: 1 to 64 of A–Z, a–z, 0–9, "_" and "-".
    [[nodiscard]] static bool isUsableCode(const QString& code);
};

// Opens what a scanned text names, first rule that applies: a user invite
// with a usable code opens that user's profile (or says why not); a group
// invite with a usable code opens the group invitation page; an http or
// https address goes to the browser through the web page; anything else
// shows in the "扫码结果" dialog. `api` null: the session's client.
QCoro::Task<void> handleScannedQr(QWidget* context, QString text, ApiClient* api = nullptr);
// GET the user by the code and push their profile page; an unknown user
// gives the server's message or "用户不存在" as an error toast.
QCoro::Task<void> openInvitedUser(QWidget* context, QString code, ApiClient* api = nullptr);
void openGroupInvitation(QWidget* context, const QString& code);

// The text of the first QR code in a picture (read as grey levels), or
// nothing. Pure; safe on any thread.
[[nodiscard]] std::optional<QString> decodeQrImage(const QImage& image);
// How a picture file of `declared` pixels is read for a code, within a
// memory bound: whole up to kQrWholePixels, down-scaled to that many pixels
// up to kQrMaxDeclaredPixels, and not at all beyond (a small file may
// declare any size). An unknown size is read whole under Qt's allocation
// limit.
struct QrReadPlan {
    enum class Kind { whole, scaled, refused };
    Kind kind = Kind::whole;
    QSize size;  // the size read (scaled: the reduced one)
};
inline constexpr qint64 kQrWholePixels = 24'000'000;
inline constexpr qint64 kQrMaxDeclaredPixels = 200'000'000;
inline constexpr int kQrAllocationLimitMb = 256;
[[nodiscard]] QrReadPlan qrReadPlan(QSize declared);
// The same for a picture file, decoded on a worker thread; nothing when the
// file cannot be read, is beyond the bound or holds no code.
[[nodiscard]] QCoro::Task<std::optional<QString>> scanQrFromFile(QString path);
// The same for a picture on the network, fetched through the image cache
// (`cache` null: the process-wide one); nothing when it cannot be had.
[[nodiscard]] QCoro::Task<std::optional<QString>> scanQrFromUrl(QString url,
                                                                ui::ImageCache* cache = nullptr);

// Fills the viewers' QR interface with the decoders and the dispatch above.
void installQrDispatch();

}  // namespace zelvora::contacts
