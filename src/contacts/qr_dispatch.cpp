/*
 * Reads a QR code out of a picture and acts on the text it holds. A picture from the network is
 * first brought to a local file, the file is decoded on a worker thread, and the text is tried as
 * an invite link, then as a web address, and ends in a dialog when neither fits. The coroutines
 * may outlive the widget they were started for, so a widget needed after a suspension is watched
 * through a QPointer. installQrDispatch must have run before the viewers' ports lead to this code.
 */
#include "contacts/qr_dispatch.h"

// The decoder's text in UTF-8.
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

#include <QCoroFuture>
#include <QDialog>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QUrl>
#include <QVBoxLayout>
#include <QtConcurrent>
#include <algorithm>
#include <cmath>

#include "contacts/contact_links.h"
#include "contacts/contact_widgets.h"
#include "contacts/user_page_support.h"
#include "contacts/user_profile_page.h"
#include "net/api_client.h"
#include "platform/log.h"
#include "render/qr_ports.h"
#include "sync/sync_service.h"
#include "ui/dialogs.h"
#include "ui/image_cache.h"
#include "ui/navigator.h"
#include "ui/toast.h"
#include "ui/tokens.h"
#include "ui/widgets/web_view_page.h"

namespace zelvora::contacts {
namespace {

// Case-sensitive, "." stops at a line break (the default).
const QRegularExpression& invitePattern(int index) {
    // The order matters to firstCode: 0 and 1 are the web and app forms of the user link, 2 and 3
    // those of the group link. The question mark must follow the word directly, so the marker
    // "invitegroup?=" does not satisfy the user patterns.
    static const QRegularExpression patterns[] = {
        QRegularExpression(QStringLiteral("https?://.+/invite\\?=(.+)")),
        QRegularExpression(QStringLiteral("zelvora://invite\\?=(.+)")),
        QRegularExpression(QStringLiteral("https?://.+/invitegroup\\?=(.+)")),
        QRegularExpression(QStringLiteral("zelvora://invitegroup\\?=(.+)")),
    };
    return patterns[index];
}

std::optional<QString> firstCode(const QString& text, int from) {
    for (int i = from; i < from + 2; ++i) {
        const QRegularExpressionMatch m = invitePattern(i).match(text);
        if (!m.hasMatch()) continue;
        QString code = m.captured(1);
        // A carriage return of a CRLF line end is not part of the code.
        if (code.endsWith(QLatin1Char('\r'))) code.chop(1);
        return code;
    }
    return std::nullopt;
}

// An explicit client wins, then that of the current session, then the process-wide instance, so
// there is a client to call even without a session.
ApiClient& apiFor(ApiClient* api) {
    if (api) return *api;
    if (sync::SyncService* session = currentSession()) return session->api();
    return ApiClient::instance();
}

// Takes over `page`: it goes to the navigator around `context`, else to the global one, and is
// deleted when neither exists, so callers must not touch it afterwards.
void pushOnNavigatorOf(QWidget* context, QWidget* page) {
    if (!page) return;
    Navigator* nav = context ? Navigator::of(context) : nullptr;
    if (!nav) nav = navigatorKey().navigator();
    if (!nav) {
        delete page;
        return;
    }
    nav->push(slideRoute(page));
}

QCoro::Task<void> showScanResultDialog(QWidget* context, QString text) {
    auto* dialog = new QDialog(context ? context->window() : nullptr);
    dialog->setObjectName(QStringLiteral("QrResultDialog"));
    dialog->setWindowTitle(QStringLiteral("扫码结果"));
    auto* column = new QVBoxLayout(dialog);
    auto* title = new QLabel(QStringLiteral("扫码结果"), dialog);
    title->setObjectName(QStringLiteral("title"));
    title->setFont(TextStyle{17, 600}.font());
    column->addWidget(title);
    auto* body = new QLabel(text, dialog);
    body->setObjectName(QStringLiteral("resultText"));
    // Scanned text may look like HTML; the plain format shows its tags as characters, where the
    // label's automatic detection could render them.
    body->setTextFormat(Qt::PlainText);
    body->setWordWrap(true);
    body->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Set after the interaction flags, because QLabel picks a focus policy of its own along with
    // them; strong focus lets the Tab key reach the text.
    body->setFocusPolicy(Qt::StrongFocus);
    column->addWidget(body);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* close = new QPushButton(QStringLiteral("关闭"), dialog);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setDefault(true);
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    row->addWidget(close);
    column->addLayout(row);
    centreOverWindow(dialog);
    co_await showDialog(dialog);
}

}  // namespace

std::optional<QString> InviteLinkParser::userInviteCode(const QString& text) {
    return firstCode(text, 0);
}

std::optional<QString> InviteLinkParser::groupInviteCode(const QString& text) {
    return firstCode(text, 2);
}

bool InviteLinkParser::isUsableCode(const QString& code) {
    // An empty code fails, and so does "ab/12", whose slash would otherwise become part of the
    // request path.
    static const QRegularExpression usable(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
    return usable.match(code).hasMatch();
}

QCoro::Task<void> handleScannedQr(QWidget* context, QString text, ApiClient* api) {
    QPointer<QWidget> alive(context);
    // A code that could reach another endpoint is no invitation: the later
    // rules take the text as it is.
    if (const auto code = InviteLinkParser::userInviteCode(text);
        code && InviteLinkParser::isUsableCode(*code)) {
        co_await openInvitedUser(context, *code, api);
        co_return;
    }
    if (const auto code = InviteLinkParser::groupInviteCode(text);
        code && InviteLinkParser::isUsableCode(*code)) {
        openGroupInvitation(context, *code);
        co_return;
    }
    if (!alive && context) co_return;
    const QUrl url(text, QUrl::StrictMode);
    if (url.isValid() &&
        (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))) {
        pushOnNavigatorOf(context, new ui::WebViewPage(url.host(), text));
        co_return;
    }
    co_await showScanResultDialog(context, text);
}

QCoro::Task<void> openInvitedUser(QWidget* context, QString code, ApiClient* api) {
    QPointer<QWidget> alive(context);
    // After the wait a null QPointer could mean a destroyed widget or none given. This flag tells
    // them apart: only the destroyed one ends the work, a null context goes on to the global
    // navigator.
    const bool hadContext = context != nullptr;
    const ApiResult result = co_await apiFor(api).getUser(code);
    if (hadContext && !alive) co_return;
    // A success without a JSON object holds no profile to show and is reported like a failure.
    if (result.success && result.data.isObject()) {
        pushOnNavigatorOf(context, new UserProfilePage(result.data.toObject()));
        co_return;
    }
    showToast(context, result.message.isEmpty() ? QStringLiteral("用户不存在") : result.message,
              ui::AppToastType::error);
}

void openGroupInvitation(QWidget* context, const QString& code) {
    pushOnNavigatorOf(context, createGroupInvitationPage(code));
}

std::optional<QString> decodeQrImage(const QImage& image) {
    if (image.isNull()) return std::nullopt;
    // The reader is given one luminance byte per pixel, so any other format is converted first.
    const QImage grey = image.format() == QImage::Format_Grayscale8
                            ? image
                            : image.convertToFormat(QImage::Format_Grayscale8);
    try {
        ZXing::DecodeHints hints;
        hints.setFormats(ZXing::BarcodeFormat::QRCode);
        const ZXing::ImageView view(grey.constBits(), grey.width(), grey.height(),
                                    ZXing::ImageFormat::Lum, int(grey.bytesPerLine()));
        const ZXing::Results results = ZXing::ReadBarcodes(view, hints);
        for (const ZXing::Result& r : results) {
            if (!r.isValid()) continue;
            return QString::fromStdString(r.text());
        }
    } catch (const std::exception& e) {
        debugLine(QStringLiteral("[QR]"),
                  QStringLiteral("decode failed: ") + QString::fromUtf8(e.what()));
    }
    return std::nullopt;
}

QrReadPlan qrReadPlan(QSize declared) {
    if (!declared.isValid() || declared.isEmpty()) return {QrReadPlan::Kind::whole, declared};
    // Widened before multiplying: 100,000 by 100,000 would overflow a 32-bit int and slip past the
    // bound.
    const qint64 pixels = qint64(declared.width()) * declared.height();
    if (pixels > kQrMaxDeclaredPixels) return {QrReadPlan::Kind::refused, {}};
    if (pixels <= kQrWholePixels) return {QrReadPlan::Kind::whole, declared};
    // Usual photos are read whole, so a small code keeps its modules; larger
    // ones are read down-scaled to the same number of pixels.
    const double factor = std::sqrt(double(kQrWholePixels) / double(pixels));
    // The factor is a square root because it applies to both sides. 8000 x 6000 is 48,000,000
    // pixels, the factor about 0.707, the result 5656 x 4242, just under the limit. The floor of 1
    // keeps a very thin picture from losing a side: a height of 1 times 0.49 would truncate to 0.
    const QSize reduced(std::max(1, int(declared.width() * factor)),
                        std::max(1, int(declared.height() * factor)));
    return {QrReadPlan::Kind::scaled, reduced};
}

QCoro::Task<std::optional<QString>> scanQrFromFile(QString path) {
    // Results are kept in named locals: a temporary awaited inside
    // `co_return` is destroyed twice by this compiler.
    QFuture<std::optional<QString>> decoding =
        QtConcurrent::run([path]() -> std::optional<QString> {
            QImageReader reader(path);
            reader.setAutoTransform(true);
            reader.setAllocationLimit(kQrAllocationLimitMb);
            // The size is asked for before any pixels are decoded, so a refused picture costs no
            // pixel memory.
            const QrReadPlan plan = qrReadPlan(reader.size());
            if (plan.kind == QrReadPlan::Kind::refused) return std::nullopt;
            // Has to be set before read(), which applies it while decoding.
            if (plan.kind == QrReadPlan::Kind::scaled) reader.setScaledSize(plan.size);
            const QImage image = reader.read();
            if (image.isNull()) return std::nullopt;
            return decodeQrImage(image);
        });
    std::optional<QString> text = co_await decoding;
    co_return text;
}

QCoro::Task<std::optional<QString>> scanQrFromUrl(QString url, ui::ImageCache* cache) {
    ui::ImageCache& files = cache ? *cache : ui::ImageCache::instance();
    const ui::ImageCache::Result file = co_await files.download(url);
    if (!file) co_return std::nullopt;
    const QString path = *file;
    std::optional<QString> text = co_await scanQrFromFile(path);
    co_return text;
}

void installQrDispatch() {
    // Starts from the ports already installed and replaces three of them, so the others keep their
    // values.
    render::QrPorts ports = render::qrPorts();
    ports.scanQrFromUrl = [](QString url) { return scanQrFromUrl(std::move(url)); };
    ports.scanQrFromFile = [](QString path) { return scanQrFromFile(std::move(path)); };
    ports.handleScannedQr = [](QWidget* context, QString text) {
        return handleScannedQr(context, std::move(text));
    };
    render::setQrPorts(std::move(ports));
}

}  // namespace zelvora::contacts
