#pragma once

#include <QColor>
#include <QHash>
#include <QList>
#include <QString>

namespace zelvora::render {

// One highlighted stretch of code, in UTF-16 positions of the whole code
// text, named by the highlight class ("keyword", "string", "comment"...).
struct HighlightRun {
    qsizetype start = 0;
    qsizetype length = 0;
    QString className;
};

// Highlights `code` for `language` with GNU source-highlight's grammars.
// "plaintext", an empty or unknown language, or a grammar failure give no
// runs: the code shows in the theme's root colour.
[[nodiscard]] QList<HighlightRun> highlightCode(const QString& code, const QString& language);

// Whether a grammar exists for `language`.
[[nodiscard]] bool hasGrammar(const QString& language);

struct HighlightStyle {
    QColor color;  // invalid: the root colour
    QColor background;
    bool bold = false;
    bool italic = false;
    bool underline = false;
};
using HighlightTheme = QHash<QString, HighlightStyle>;

// The GitHub and Atom One Dark tables; "root" holds the base colours.
const HighlightTheme& githubTheme();
const HighlightTheme& atomOneDarkTheme();

}  // namespace zelvora::render
