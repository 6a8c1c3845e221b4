#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace zelvora {

// What the paste key reads: the clipboard's picture (as PNG bytes), its
// local file paths and its plain text. The real reader asks the system
// clipboard (in-process under the offscreen platform).
class ClipboardReader {
public:
    virtual ~ClipboardReader() = default;
    // Empty when the clipboard holds no picture.
    [[nodiscard]] virtual QByteArray imagePng() const;
    [[nodiscard]] virtual QStringList filePaths() const;
    [[nodiscard]] virtual QString text() const;

    static ClipboardReader& current();
    // nullptr restores the system clipboard.
    static void setCurrent(ClipboardReader* reader);
};

}  // namespace zelvora
