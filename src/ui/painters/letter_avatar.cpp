/*
 * Turns a name into its avatar letter and one of ten fixed colours, with no stored state, so equal
 * names get equal results.
 */
#include "ui/painters/letter_avatar.h"

#include <QTextBoundaryFinder>
#include <array>

namespace zelvora::ui {

namespace {
constexpr std::array<QRgb, 10> kPersonAvatarColours = {0x5B8DEF, 0x54C68F, 0xFF8A65, 0xAB7AE0,
                                                       0xFF6B81, 0x26C6DA, 0xFFA726, 0x66BB6A,
                                                       0xEF5350, 0x42A5F5};
}  // namespace

QString personAvatarLetter(const QString& name) {
    if (name.isEmpty()) return QStringLiteral("?");
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, name);
    const qsizetype end = finder.toNextBoundary();
    return name.left(end > 0 ? end : 1).toUpper();
}

int personAvatarColorIndex(const QString& name) {
    // Kept unsigned so that neither the sum nor the magnitude of its most
    // negative value overflows.
    quint64 h = 0;
    // "ab" gives 97 * 31 + 98 = 3105, so index 5.
    for (const QChar c : name) h = h * 31u + c.unicode();
    const quint64 magnitude = qint64(h) < 0 ? 0 - h : h;
    return int(magnitude % kPersonAvatarColours.size());
}

QColor personAvatarColor(const QString& name) {
    // fromRgb ignores the alpha byte, which is 0 in the table, so the colour is opaque.
    return QColor::fromRgb(kPersonAvatarColours[std::size_t(personAvatarColorIndex(name))]);
}

}  // namespace zelvora::ui
