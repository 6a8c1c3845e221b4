/*
 * Splits source code into runs of highlight classes with the Source-highlight library, and defines
 * the light and dark themes that give those classes their look. highlightCode() asks the shared
 * Grammars for a grammar file, feeds the code through line by line, gathers the parts in a
 * Collector and converts their byte lengths to UTF-16 offsets. Class names are the only link
 * between runs and themes, so both sides must spell them alike. An unknown language or an
 * exception from the library ends in an empty list, which the code block view draws as plain text.
 */
#include "render/code_highlighter.h"

#include <srchilite/formatter.h>
#include <srchilite/formattermanager.h>
#include <srchilite/formatterparams.h>
#include <srchilite/langdefmanager.h>
#include <srchilite/langmap.h>
#include <srchilite/regexrulefactory.h>
#include <srchilite/sourcehighlighter.h>

#include <QByteArray>
#include <memory>

#include "platform/log.h"

#ifndef ZELVORA_SRCHILITE_DATADIR
// Fallback for builds that do not define the directory; both lang.map and the grammar files are
// read from it.
#define ZELVORA_SRCHILITE_DATADIR "/usr/share/source-highlight"
#endif

namespace zelvora::render {
namespace {

// The grammar's element names and the highlight classes they stand for.
struct ElementClass {
    const char* element;
    const char* className;
};
// Several elements may share a class, as "type", "usertype" and "classname" do. An element not
// listed here goes to the default formatter and yields no run. Both themes below have an entry for
// every class used here; a new class needs one in each.
constexpr ElementClass kElements[] = {
    {"keyword", "keyword"},     {"type", "type"},         {"usertype", "type"},
    {"classname", "type"},      {"string", "string"},     {"valquote", "string"},
    {"value", "string"},        {"regexp", "regexp"},     {"specialchar", "string"},
    {"comment", "comment"},     {"todo", "doctag"},       {"number", "number"},
    {"preproc", "meta"},        {"function", "title"},    {"predef_func", "built_in"},
    {"predef_var", "variable"}, {"variable", "variable"}, {"label", "symbol"},
    {"atom", "symbol"},         {"url", "link"},          {"key", "attr"},
    {"keyquote", "attr"},       {"property", "attr"},     {"selector", "selector-tag"},
    {"meta", "meta"},           {"name", "name"},         {"bold", "strong"},
    {"italics", "emphasis"},    {"oldfile", "deletion"},  {"newfile", "addition"},
};

// The parts of the current line, in the order the highlighter emits them. A null class marks plain
// text; the other names point into kElements and are not owned.
struct Collector {
    std::vector<std::pair<const char*, std::string>> parts;
};

// Records each part under a fixed class instead of writing output. The collector is not owned and
// must outlive the formatter.
class PartFormatter : public srchilite::Formatter {
public:
    PartFormatter(Collector* c, const char* className) : collector_(c), className_(className) {}
    void format(const std::string& s, const srchilite::FormatterParams*) override {
        collector_->parts.emplace_back(className_, s);
    }

private:
    Collector* collector_;
    const char* className_;
};

// Grammars are parsed once per language and kept for the process.
struct Grammars {
    srchilite::RegexRuleFactory ruleFactory;
    // The manager keeps a pointer to ruleFactory, so that member has to stay declared first: it is
    // then built before the manager and destroyed after it.
    srchilite::LangDefManager manager{&ruleFactory};
    std::unique_ptr<srchilite::LangMap> map;
    bool broken = false;

    Grammars() {
        try {
            map = std::make_unique<srchilite::LangMap>(ZELVORA_SRCHILITE_DATADIR, "lang.map");
            map->open();
        } catch (...) {
            // The failure is remembered: fileFor() then returns an empty name for each language,
            // and the map is not tried again.
            broken = true;
            logLine(QStringLiteral("[Render]"), QStringLiteral("highlight grammars unavailable"));
        }
    }

    std::string fileFor(const QString& language) {
        // An empty name means "no grammar" to both callers.
        if (broken || language.isEmpty()) return {};
        const QString lower = language.toLower();
        // The code block view passes this name when a block has no language, so the common case
        // skips the map.
        if (lower == QLatin1String("plaintext")) return {};
        try {
            std::string file = map->getMappedFileName(lower.toStdString());
            // A language mapped to this file counts as having no grammar, so no highlighter is set
            // up for it.
            if (file == "nohilite.lang") return {};
            return file;
        } catch (...) {
            return {};
        }
    }
};

Grammars& grammars() {
    // Built at first use, so the map is read only once a language is first looked up.
    static Grammars g;
    return g;
}

}  // namespace

bool hasGrammar(const QString& language) {
    // Answers from the map alone. The grammar file is not parsed here, so true does not promise
    // that highlightCode() will return runs.
    return !grammars().fileFor(language).empty();
}

QList<HighlightRun> highlightCode(const QString& code, const QString& language) {
    QList<HighlightRun> runs;
    Grammars& g = grammars();
    const std::string file = g.fileFor(language);
    if (file.empty()) return runs;
    try {
        srchilite::HighlightStatePtr state =
            g.manager.getHighlightState(ZELVORA_SRCHILITE_DATADIR, file);
        Collector collector;
        // The default formatter takes the text no listed element claims. It has to record that
        // text too, because the offsets below are sums over all parts of a line.
        auto plain =
            boost::shared_ptr<srchilite::Formatter>(new PartFormatter(&collector, nullptr));
        srchilite::FormatterManager formatters(plain);
        for (const ElementClass& e : kElements)
            formatters.addFormatter(
                e.element, srchilite::FormatterPtr(new PartFormatter(&collector, e.className)));
        // One highlighter serves all lines, since it carries its state from one to the next: a
        // block comment opened on one line is still a comment on the following one.
        srchilite::SourceHighlighter highlighter(state);
        highlighter.setFormatterManager(&formatters);
        // Lets the library join neighbouring parts of the same element, which gives fewer and
        // longer runs.
        highlighter.setOptimize(true);
        srchilite::FormatterParams params;
        // Formatters and params are handed over as plain pointers; both are locals declared before
        // the loop and stay alive through it.
        highlighter.setFormatterParams(&params);

        qsizetype lineStart = 0;
        const QStringList lines = code.split(QLatin1Char('\n'));
        for (const QString& line : lines) {
            collector.parts.clear();
            const QByteArray utf8 = line.toUtf8();
            params.start = 0;
            highlighter.highlightParagraph(std::string(utf8.constData(), utf8.size()));
            // Parts arrive in order and cover the line; their UTF-16 lengths
            // are measured on whole-byte prefixes so a split character cannot
            // shift the later runs.
            qsizetype bytes = 0;
            qsizetype units = 0;
            for (const auto& [className, text] : collector.parts) {
                // For the line "é=1" with parts "é=" and "1", the first ends at byte 3, which is
                // unit 2, as "é" takes two bytes but one unit. The second ends at byte 4, unit 3,
                // so its run starts at lineStart + 2 with length 1.
                const qsizetype endBytes = bytes + static_cast<qsizetype>(text.size());
                const qsizetype endUnits =
                    QString::fromUtf8(utf8.constData(), std::min(endBytes, utf8.size())).size();
                // Plain and empty parts add no run, but the counters below still move past them.
                if (className && endUnits > units)
                    runs.append(
                        {lineStart + units, endUnits - units, QString::fromLatin1(className)});
                bytes = endBytes;
                units = endUnits;
            }
            // The extra 1 stands for the newline removed by split(): in "ab\ncd" the second line
            // starts at 3.
            lineStart += line.size() + 1;
        }
    } catch (...) {
        // Drops the runs of earlier lines as well, so a failure midway leaves the whole block
        // plain and not half coloured.
        runs.clear();
    }
    return runs;
}

namespace {
HighlightStyle style(QRgb color, bool bold = false, bool italic = false) {
    HighlightStyle s;
    // fromRgb() ignores the alpha byte, so six-digit constants give opaque colours.
    s.color = QColor::fromRgb(color);
    s.bold = bold;
    s.italic = italic;
    return s;
}
// The text colour stays invalid, which the view takes as "keep the body colour".
HighlightStyle backgroundOnly(QRgb background) {
    HighlightStyle s;
    s.background = QColor::fromRgb(background);
    return s;
}
}  // namespace

// Built once and kept until the program exits, so views can hold the returned reference.
const HighlightTheme& githubTheme() {
    static const HighlightTheme theme = [] {
        HighlightTheme t;
        HighlightStyle root = style(0x333333);
        root.background = QColor::fromRgb(0xF8F8F8);
        // No run carries "root": the view reads this entry directly for the body fill and the
        // default text colour.
        t.insert(QStringLiteral("root"), root);
        t.insert(QStringLiteral("comment"), style(0x999988, false, true));
        t.insert(QStringLiteral("quote"), style(0x999988, false, true));
        t.insert(QStringLiteral("keyword"), style(0x333333, true));
        t.insert(QStringLiteral("selector-tag"), style(0x333333, true));
        t.insert(QStringLiteral("subst"), style(0x333333));
        t.insert(QStringLiteral("number"), style(0x008080));
        t.insert(QStringLiteral("literal"), style(0x008080));
        t.insert(QStringLiteral("variable"), style(0x008080));
        t.insert(QStringLiteral("template-variable"), style(0x008080));
        t.insert(QStringLiteral("attr"), style(0x008080));
        t.insert(QStringLiteral("string"), style(0xDD1144));
        t.insert(QStringLiteral("doctag"), style(0xDD1144));
        t.insert(QStringLiteral("title"), style(0x990000, true));
        t.insert(QStringLiteral("section"), style(0x990000, true));
        t.insert(QStringLiteral("selector-id"), style(0x990000, true));
        t.insert(QStringLiteral("type"), style(0x445588, true));
        t.insert(QStringLiteral("tag"), style(0x000080));
        t.insert(QStringLiteral("name"), style(0x000080));
        t.insert(QStringLiteral("attribute"), style(0x000080));
        t.insert(QStringLiteral("regexp"), style(0x009926));
        t.insert(QStringLiteral("link"), style(0x009926));
        t.insert(QStringLiteral("symbol"), style(0x990073));
        t.insert(QStringLiteral("bullet"), style(0x990073));
        t.insert(QStringLiteral("built_in"), style(0x0086B3));
        t.insert(QStringLiteral("builtin-name"), style(0x0086B3));
        t.insert(QStringLiteral("meta"), style(0x999999, true));
        t.insert(QStringLiteral("deletion"), backgroundOnly(0xFFDDDD));
        t.insert(QStringLiteral("addition"), backgroundOnly(0xDDFFDD));
        // Sets no colour, so emphasised text changes only its slant.
        HighlightStyle emphasis;
        emphasis.italic = true;
        t.insert(QStringLiteral("emphasis"), emphasis);
        HighlightStyle strong;
        strong.bold = true;
        t.insert(QStringLiteral("strong"), strong);
        return t;
    }();
    return theme;
}

// The dark counterpart, with the same lifetime. Unlike the light theme it marks "addition" and
// "deletion" by text colour, not by background.
const HighlightTheme& atomOneDarkTheme() {
    static const HighlightTheme theme = [] {
        HighlightTheme t;
        HighlightStyle root = style(0xABB2BF);
        root.background = QColor::fromRgb(0x282C34);
        t.insert(QStringLiteral("root"), root);
        t.insert(QStringLiteral("comment"), style(0x5C6370, false, true));
        t.insert(QStringLiteral("quote"), style(0x5C6370, false, true));
        for (const char* c : {"doctag", "keyword", "formula"})
            t.insert(QString::fromLatin1(c), style(0xC678DD));
        for (const char* c : {"section", "name", "selector-tag", "deletion", "subst"})
            t.insert(QString::fromLatin1(c), style(0xE06C75));
        t.insert(QStringLiteral("literal"), style(0x56B6C2));
        for (const char* c : {"string", "regexp", "addition", "attribute", "meta-string"})
            t.insert(QString::fromLatin1(c), style(0x98C379));
        t.insert(QStringLiteral("built_in"), style(0xE6C07B));
        for (const char* c : {"attr", "variable", "template-variable", "type", "selector-class",
                              "selector-attr", "selector-pseudo", "number"})
            t.insert(QString::fromLatin1(c), style(0xD19A66));
        for (const char* c : {"symbol", "bullet", "link", "meta", "selector-id", "title"})
            t.insert(QString::fromLatin1(c), style(0x61AEEE));
        HighlightStyle emphasis;
        emphasis.italic = true;
        t.insert(QStringLiteral("emphasis"), emphasis);
        HighlightStyle strong;
        strong.bold = true;
        t.insert(QStringLiteral("strong"), strong);
        // Amends the entry the loop above inserted. It must come after that loop, whose insert()
        // would replace the entry and lose the underline.
        t[QStringLiteral("link")].underline = true;
        return t;
    }();
    return theme;
}

}  // namespace zelvora::render
