#pragma once

#include <QCoroTask>
#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace zelvora::render {

// QR codes in pictures: the decoders and the dispatch of what they read
// belong to the user pages, which fill these at start-up. Unfilled, nothing
// is ever recognised.
struct QrPorts {
    // The first code's text in the picture at an address, or in a local file.
    std::function<QCoro::Task<std::optional<QString>>(QString url)> scanQrFromUrl;
    std::function<QCoro::Task<std::optional<QString>>(QString path)> scanQrFromFile;
    // Opens what a scanned text names (a user, a group invitation, a link, a text).
    std::function<QCoro::Task<void>(QWidget* context, QString text)> handleScannedQr;
};

const QrPorts& qrPorts();
void setQrPorts(QrPorts ports);

}  // namespace zelvora::render
