/*
 * Turns Markdown into a QTextDocument and serves it as a message body that can be laid out,
 * painted, hit-tested and read back as plain text. MarkdownView's constructor runs MarkdownBuilder
 * over md4c's parse events; the builder fills the document and notes in the view which block
 * numbers hold quotes, rules and code. A code block stands in the text as one object character,
 * which CodeBlockObject sizes and draws from the view's blocks_. layout() has to run before
 * painting or hit testing: its first call creates the document layout and registers that handler,
 * and each call refreshes elements_, which hover and focus indices refer to.
 */
#include "render/markdown_view.h"

#include <md4c.h>

#include <QAbstractTextDocumentLayout>
#include <QFontInfo>
#include <QPainter>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextList>
#include <QTextObjectInterface>
#include <QTextTable>
#include <algorithm>
#include <cmath>

#include "render/code_block_builder.h"
#include "render/html_entities.h"
#include "render/link_opener.h"
#include "render/render_metrics.h"
#include "render/text_patterns.h"
#include "ui/tokens.h"

namespace zelvora::render {

namespace {
// Both ids lie in the ranges Qt leaves to applications, so they cannot clash with its own object
// types and properties. The property carries the block's index in blocks_.
constexpr int kCodeBlockObjectType = QTextFormat::UserObject + 1;
constexpr int kCodeBlockIndexProperty = QTextFormat::UserProperty + 1;
constexpr double kBodySize = 16;
constexpr double kTableSize = 14;
constexpr double kInlineCodeSize = 14;
// In percent, as ProportionalHeight expects: 140 means 1.4 times the line's natural height.
constexpr double kLineHeightPercent = 140;

double blockSpacing() {
    return scaledHeight(8);
}
double itemSpacing() {
    return scaledHeight(2);
}
double quoteIndent() {
    return scaledWidth(12);
}
double quoteBarWidth() {
    return scaledWidth(3);
}
double listIndent() {
    return scaledWidth(22);
}
}  // namespace

// linkifiedLinkColor() returns this too, so links look the same in plain and Markdown messages.
QColor markdownLinkColor(bool isMe) {
    return isMe ? QColor(0xE0, 0xF0, 0xFF) : QColor(0x00, 0x89, 0xFF);
}

// Answers each request with an invalid variant, so no data enters the document by this route, and
// counts how often it was asked.
QVariant SafeTextDocument::loadResource(int, const QUrl&) {
    ++resourceRequests_;
    return {};
}

// Sizes and draws the code blocks that sit in the document as objects.
class CodeBlockObject : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    // The view becomes the QObject parent, which deletes this handler along with the view.
    explicit CodeBlockObject(MarkdownView* view) : QObject(view), view_(view) {}

    // The room the block has: the document width less the indentation of
    // the list or quote it sits in.
    static double availableWidth(QTextDocument* doc, int pos) {
        const QTextBlock b = doc->findBlock(pos);
        // Two kinds of indentation add up: the block's own, used by paragraphs and code inside an
        // item, and that of the list the block belongs to. With a text width of 300, no margins
        // and one list level of 22, the block gets 278.
        double left = b.blockFormat().leftMargin() + b.blockFormat().indent() * doc->indentWidth();
        if (QTextList* list = b.textList()) left += list->format().indent() * doc->indentWidth();
        // The floor of 40 keeps deep nesting in a narrow bubble from giving a zero or negative
        // width.
        return std::max(40.0, doc->textWidth() - 2 * doc->documentMargin() - left -
                                  b.blockFormat().rightMargin());
    }

    QSizeF intrinsicSize(QTextDocument* doc, int pos, const QTextFormat& format) override {
        CodeBlockView* block = blockOf(format);
        // An empty size makes the object take no room when its index matches no block.
        if (!block) return {};
        return block->sizeFor(availableWidth(doc, pos));
    }

    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument*, int,
                    const QTextFormat& format) override {
        const int index = format.property(kCodeBlockIndexProperty).toInt();
        CodeBlockView* block = blockOf(format);
        if (!block) return;
        bool hovered = false;
        bool focused = false;
        // Set only while MarkdownView::paint() is drawing; a draw from elsewhere shows neither
        // hover nor focus.
        if (const TextPaintState* s = view_->paintState_) {
            auto isCopy = [&](int element) {
                // Hover and focus arrive as indices into elements_, where links and copy controls
                // are mixed, so the entry must be a copy control and name this very block.
                if (element < 0 || element >= view_->elements_.size()) return false;
                const TextHit& h = view_->elements_.at(element).hit;
                return h.kind == TextHit::Kind::codeCopy && h.codeBlock == index;
            };
            hovered = isCopy(s->hoveredElement);
            focused = isCopy(s->focusedElement);
        }
        block->paint(*painter, rect, hovered, focused);
    }

private:
    CodeBlockView* blockOf(const QTextFormat& format) const {
        const int index = format.property(kCodeBlockIndexProperty).toInt();
        // Both callers take null as nothing to size or draw, so an index out of range does no
        // harm.
        if (index < 0 || index >= static_cast<int>(view_->blocks_.size())) return nullptr;
        return view_->blocks_[index].get();
    }
    MarkdownView* view_;
};

// Turns md4c's events into the document, one cursor walking forward.
class MarkdownBuilder {
public:
    MarkdownBuilder(MarkdownView& view, bool allowInlineHtml)
        : view_(view),
          doc_(*view.doc_),
          cursor_(&doc_),
          style_(view.style_),
          allowHtml_(allowInlineHtml),
          codeBuilder_(view.style_.dark) {}

    void run(const QByteArray& utf8) {
        MD_PARSER parser{};
        parser.abi_version = 0;
        // Bots keep inline tags (shown as plain formatting); HTML blocks are
        // never taken as HTML.
        parser.flags = MD_DIALECT_GITHUB | MD_FLAG_NOHTMLBLOCKS |
                       (allowHtml_ ? 0u : static_cast<unsigned>(MD_FLAG_NOHTMLSPANS));
        // md4c takes plain C function pointers, so these lambdas capture nothing and get the
        // builder back through the user pointer handed to md_parse().
        parser.enter_block = [](MD_BLOCKTYPE t, void* d, void* u) {
            return static_cast<MarkdownBuilder*>(u)->enterBlock(t, d);
        };
        parser.leave_block = [](MD_BLOCKTYPE t, void* d, void* u) {
            return static_cast<MarkdownBuilder*>(u)->leaveBlock(t, d);
        };
        parser.enter_span = [](MD_SPANTYPE t, void* d, void* u) {
            return static_cast<MarkdownBuilder*>(u)->enterSpan(t, d);
        };
        parser.leave_span = [](MD_SPANTYPE t, void* d, void* u) {
            return static_cast<MarkdownBuilder*>(u)->leaveSpan(t, d);
        };
        parser.text = [](MD_TEXTTYPE t, const MD_CHAR* text, MD_SIZE size, void* u) {
            return static_cast<MarkdownBuilder*>(u)->onText(t, text, size);
        };
        // The events all fire before md_parse() returns, so finish() sees the state left by the
        // last block.
        md_parse(utf8.constData(), static_cast<MD_SIZE>(utf8.size()), &parser, this);
        finish();
    }

private:
    // One open list. `list` stays null until the first item creates it, and `items` counts only
    // where numbers are written out by hand.
    struct ListLevel {
        bool ordered = false;
        unsigned start = 1;
        unsigned items = 0;
        QTextList* list = nullptr;
    };

    // --- blocks ----------------------------------------------------------
    QTextBlockFormat paragraphFormat(double top) const {
        QTextBlockFormat f;
        // The first content has no gap above it. This reads contentBlocks_, so a format must be
        // made before startBlock() raises the count.
        f.setTopMargin(contentBlocks_ == 0 ? 0 : top);
        f.setBottomMargin(0);
        f.setLineHeight(kLineHeightPercent, QTextBlockFormat::ProportionalHeight);
        // Each quote level shifts the text by its indent plus the bar: at depth 2 that is 2 * (12
        // + 3) = 30 before scaling.
        f.setLeftMargin(quoteDepth_ * (quoteIndent() + quoteBarWidth()));
        return f;
    }

    void startBlock(const QTextBlockFormat& bf, const QTextCharFormat& cf) {
        // An empty block that already exists is taken over instead of adding another, which would
        // leave a blank line at the top or below a table.
        if (firstBlockFree_) {
            cursor_.setBlockFormat(bf);
            cursor_.setBlockCharFormat(cf);
            firstBlockFree_ = false;
        } else {
            cursor_.insertBlock(bf, cf);
        }
        ++contentBlocks_;
        const int number = cursor_.block().blockNumber();
        // Every open quote grows, not just the innermost. If the outer quote holds blocks 2 and 3
        // and a nested one holds block 4, the outer range becomes 2 to 4 and the inner 4 to 4.
        for (int q : openQuotes_) {
            auto& range = view_.quotes_[q];
            if (range.firstBlock < 0) range.firstBlock = number;
            range.lastBlock = number;
        }
    }

    // The block text goes into: a paragraph of its own, or the list item's
    // block when the item has not been written to yet.
    void startTextBlock(double top) {
        // In a table the cursor already stands in a cell, and a new block would add a line to it.
        if (table_) return;
        // The item's first paragraph goes on the line with the marker; later ones get a block of
        // their own.
        if (pendingItem_) {
            pendingItem_ = false;
            return;
        }
        QTextBlockFormat bf = paragraphFormat(top);
        // Indented by list depth without joining the list, so a further paragraph lines up with
        // the item's text but shows no marker.
        if (!lists_.empty()) bf.setIndent(static_cast<int>(lists_.size()));
        startBlock(bf, baseFormat());
    }

    int enterBlock(MD_BLOCKTYPE type, void* detail) {
        switch (type) {
            case MD_BLOCK_DOC:
                break;
            case MD_BLOCK_QUOTE:
                ++quoteDepth_;
                // Starts without blocks; paint() skips a quote whose firstBlock is still -1.
                view_.quotes_.push_back({quoteDepth_, -1, -1});
                // Stored as an index because quotes_ may reallocate when a nested quote is added.
                openQuotes_.push_back(static_cast<int>(view_.quotes_.size()) - 1);
                break;
            case MD_BLOCK_UL:
            case MD_BLOCK_OL: {
                // The QTextList is not made here, since createList() works on a block and the
                // first item has yet to open one.
                ListLevel level;
                level.ordered = type == MD_BLOCK_OL;
                if (level.ordered) level.start = static_cast<MD_BLOCK_OL_DETAIL*>(detail)->start;
                lists_.push_back(level);
                break;
            }
            case MD_BLOCK_LI: {
                const auto* li = static_cast<MD_BLOCK_LI_DETAIL*>(detail);
                ListLevel& level = lists_.back();
                QTextBlockFormat bf = paragraphFormat(itemSpacing());
                // md4c reports the character between the brackets: a space is an open task, x or X
                // a done one.
                if (li->is_task)
                    bf.setMarker(li->task_mark == ' ' ? QTextBlockFormat::MarkerType::Unchecked
                                                      : QTextBlockFormat::MarkerType::Checked);
                const int depth = static_cast<int>(lists_.size());
                if (level.ordered && level.start != 1) {
                    // This Qt numbers every list from 1: other starts are
                    // written out in front of the item.
                    bf.setIndent(depth);
                    startBlock(bf, baseFormat());
                    // The number is ordinary text in the block: a list starting at 3 gets "3. ",
                    // then "4. ", as items goes from 0 to 1. It therefore shows up in plainText()
                    // as well.
                    cursor_.insertText(
                        QString::number(level.start + level.items++) + QStringLiteral(". "),
                        baseFormat());
                    pendingItem_ = true;
                    break;
                }
                startBlock(bf, baseFormat());
                // Only the first item creates the list; the others join it, which keeps one
                // running number instead of restarting at 1.
                if (!level.list) {
                    QTextListFormat lf;
                    if (level.ordered) {
                        lf.setStyle(QTextListFormat::ListDecimal);
                    } else {
                        // Depth counts every open list, ordered ones included, so bullets inside a
                        // numbered list are circles.
                        lf.setStyle(depth == 1   ? QTextListFormat::ListDisc
                                    : depth == 2 ? QTextListFormat::ListCircle
                                                 : QTextListFormat::ListSquare);
                    }
                    lf.setIndent(depth);
                    level.list = cursor_.createList(lf);
                } else {
                    level.list->add(cursor_.block());
                }
                // The block is open but still empty: the next paragraph, heading or code block
                // writes into it.
                pendingItem_ = true;
                break;
            }
            case MD_BLOCK_HR: {
                QTextBlockFormat bf;
                bf.setTopMargin(contentBlocks_ == 0 ? 0 : scaledHeight(4));
                // The block holds no text; its fixed height only makes room for the line that
                // paint() draws at the number kept in rules_.
                bf.setLineHeight(scaledHeight(12), QTextBlockFormat::FixedHeight);
                bf.setLeftMargin(quoteDepth_ * (quoteIndent() + quoteBarWidth()));
                startBlock(bf, baseFormat());
                view_.rules_.push_back(cursor_.block().blockNumber());
                // The rule has used up the item's block, so text that follows needs a new one.
                pendingItem_ = false;
                break;
            }
            case MD_BLOCK_H:
                // Set before the block is started, because baseFormat() picks size and weight from
                // it.
                heading_ = static_cast<int>(static_cast<MD_BLOCK_H_DETAIL*>(detail)->level);
                startTextBlock(blockSpacing());
                // Needed when a list item's block is reused: that block was opened with the body
                // format.
                cursor_.setBlockCharFormat(baseFormat());
                break;
            case MD_BLOCK_CODE: {
                inCode_ = true;
                // Code is gathered here and built as a whole on leaving, since the code block
                // builder takes the complete text.
                codeText_.clear();
                const auto* code = static_cast<MD_BLOCK_CODE_DETAIL*>(detail);
                codeClass_.clear();
                const QString lang = attributeText(code->lang);
                // A fence marked cpp yields the class "language-cpp"; without a language the class
                // stays empty.
                if (!lang.isEmpty()) codeClass_ = QStringLiteral("language-") + lang;
                break;
            }
            case MD_BLOCK_HTML:
                break;
            case MD_BLOCK_P:
                startTextBlock(blockSpacing());
                break;
            case MD_BLOCK_TABLE: {
                const auto* t = static_cast<MD_BLOCK_TABLE_DETAIL*>(detail);
                // md4c announces the row counts on entry, so the whole grid can be created before
                // any cell arrives.
                const int rows = static_cast<int>(t->head_row_count + t->body_row_count);
                const int cols = static_cast<int>(t->col_count);
                if (rows <= 0 || cols <= 0) break;
                // Also true straight after another table, whose trailing empty block is then
                // collapsed in the same way.
                if (firstBlockFree_) {
                    // The document's first block would stand empty above the table.
                    QTextBlockFormat collapsed;
                    collapsed.setLineHeight(0, QTextBlockFormat::FixedHeight);
                    cursor_.setBlockFormat(collapsed);
                    firstBlockFree_ = false;
                } else {
                    QTextBlockFormat bf = paragraphFormat(blockSpacing());
                    bf.setLineHeight(0, QTextBlockFormat::FixedHeight);
                    cursor_.insertBlock(bf);
                }
                QTextTableFormat tf;
                tf.setBorder(1);
                tf.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
                tf.setBorderBrush(withOpacity(style_.textColor, 0.2));
                tf.setBorderCollapse(true);
                tf.setCellSpacing(0);
                tf.setCellPadding(scaledWidth(6));
                tf.setLeftMargin(quoteDepth_ * (quoteIndent() + quoteBarWidth()));
                tf.setTopMargin(contentBlocks_ == 0 ? 0 : blockSpacing());
                // The block after a table does not get its own top margin.
                tf.setBottomMargin(blockSpacing());
                table_ = cursor_.insertTable(rows, cols, tf);
                ++contentBlocks_;
                // Rows and cells step their counter before it is used, so starting at -1 makes the
                // first cell 0, 0.
                row_ = -1;
                break;
            }
            case MD_BLOCK_THEAD:
                inHead_ = true;
                break;
            case MD_BLOCK_TBODY:
                inHead_ = false;
                break;
            case MD_BLOCK_TR:
                ++row_;
                col_ = -1;
                break;
            case MD_BLOCK_TH:
            case MD_BLOCK_TD: {
                ++col_;
                // Without a table, or beyond the grid that was created, there is no cell to move
                // the cursor to.
                if (!table_ || row_ >= table_->rows() || col_ >= table_->columns()) break;
                cursor_ = table_->cellAt(row_, col_).firstCursorPosition();
                QTextBlockFormat bf;
                switch (static_cast<MD_BLOCK_TD_DETAIL*>(detail)->align) {
                    case MD_ALIGN_CENTER:
                        bf.setAlignment(Qt::AlignHCenter);
                        break;
                    case MD_ALIGN_RIGHT:
                        bf.setAlignment(Qt::AlignRight);
                        break;
                    default:
                        bf.setAlignment(Qt::AlignLeft);
                        break;
                }
                // insertTable() made the cell's block with default formats, so alignment and text
                // format are set on it here rather than through startBlock().
                cursor_.setBlockFormat(bf);
                cursor_.setBlockCharFormat(baseFormat());
                break;
            }
        }
        return 0;
    }

    int leaveBlock(MD_BLOCKTYPE type, void*) {
        switch (type) {
            case MD_BLOCK_QUOTE:
                --quoteDepth_;
                openQuotes_.pop_back();
                break;
            case MD_BLOCK_UL:
            case MD_BLOCK_OL:
                lists_.pop_back();
                // Leaving a nested list means the outer item has content by now; a paragraph after
                // it must open its own block instead of being appended to the nested list's last
                // item.
                pendingItem_ = false;
                break;
            case MD_BLOCK_LI:
                // An item that ends without text must not pass its claim on to whatever follows
                // the list.
                pendingItem_ = false;
                break;
            case MD_BLOCK_H:
                heading_ = 0;
                break;
            case MD_BLOCK_CODE:
                inCode_ = false;
                insertCodeBlock();
                break;
            case MD_BLOCK_TABLE:
                if (table_) {
                    // The cursor is still in the last cell. As the document only grows at its end,
                    // the end is where the next content belongs.
                    cursor_.movePosition(QTextCursor::End);
                    // Kept for finish(), which may have to change the table's margin after table_
                    // has been cleared.
                    lastTable_ = table_;
                    table_ = nullptr;
                    afterTable_ = true;
                    firstBlockFree_ = true;  // the block Qt keeps after a table
                }
                break;
            default:
                break;
        }
        return 0;
    }

    void insertCodeBlock() {
        PreElement pre;
        pre.codeChildren.append({codeClass_, codeText_});
        pre.text = codeText_;
        // Read before the push, so it is the new block's own position. blocks_ and
        // codeBlockNumbers_ each grow by one per call, which lets one index serve both.
        const int index = static_cast<int>(view_.blocks_.size());
        view_.blocks_.push_back(codeBuilder_.build(pre));
        // A change inside a block is passed on as the view's own signal, so users of the view need
        // not know the blocks.
        QObject::connect(view_.blocks_.back().get(), &CodeBlockView::changed, &view_,
                         &MarkdownView::changed);
        // True when the code is the first thing in a list item; it then sits beside the marker.
        const bool reuse = pendingItem_;
        pendingItem_ = false;
        if (!reuse) {
            QTextBlockFormat bf = paragraphFormat(blockSpacing());
            // The body's 140 percent would also stretch the line holding the object: a block 200
            // high would take up 280.
            bf.setLineHeight(100, QTextBlockFormat::SingleHeight);
            if (!lists_.empty()) bf.setIndent(static_cast<int>(lists_.size()));
            startBlock(bf, baseFormat());
        } else {
            // Starts from the item's existing format so that its indent, margins and task marker
            // survive.
            QTextBlockFormat bf = cursor_.blockFormat();
            bf.setLineHeight(100, QTextBlockFormat::SingleHeight);
            cursor_.setBlockFormat(bf);
        }
        QTextCharFormat object;
        object.setObjectType(kCodeBlockObjectType);
        object.setProperty(kCodeBlockIndexProperty, index);
        // The object type on this character is what makes the document layout call CodeBlockObject
        // for its size and drawing.
        cursor_.insertText(QString(QChar::ObjectReplacementCharacter), object);
        // Block numbers stay valid because later content is only added behind this block.
        view_.codeBlockNumbers_.push_back(cursor_.block().blockNumber());
    }

    // --- spans -----------------------------------------------------------
    int enterSpan(MD_SPANTYPE type, void* detail) {
        // Spans are counted, not flagged: with emphasis inside emphasis the counter goes 1, 2, 1,
        // 0, and the text stays italic until the outer one ends.
        switch (type) {
            case MD_SPAN_EM:
                ++italic_;
                break;
            case MD_SPAN_STRONG:
                ++bold_;
                break;
            case MD_SPAN_DEL:
                ++strike_;
                break;
            case MD_SPAN_CODE:
                ++code_;
                break;
            case MD_SPAN_U:
                ++underline_;
                break;
            case MD_SPAN_A: {
                const auto* a = static_cast<MD_SPAN_A_DETAIL*>(detail);
                // The checks below look at how the address begins, so entities are decoded and
                // outer blanks removed first.
                QString href = attributeText(a->href).trimmed();
                // A permissive "www." autolink comes without a scheme.
                if (href.startsWith(QLatin1String("www."), Qt::CaseInsensitive))
                    href.prepend(QStringLiteral("http://"));
                // A refused target still pushes an entry, so the pop in leaveSpan() stays paired;
                // its text simply shows without link formatting or anchor.
                links_.push_back(href.isEmpty() || isOpenableLink(href) ? LinkState{true, href}
                                                                        : LinkState{false, {}});
                break;
            }
            case MD_SPAN_IMG:
                // Only the description shows: nothing is ever fetched.
                ++image_;
                break;
            default:
                break;
        }
        return 0;
    }

    int leaveSpan(MD_SPANTYPE type, void*) {
        switch (type) {
            case MD_SPAN_EM:
                --italic_;
                break;
            case MD_SPAN_STRONG:
                --bold_;
                break;
            case MD_SPAN_DEL:
                --strike_;
                break;
            case MD_SPAN_CODE:
                --code_;
                break;
            case MD_SPAN_U:
                --underline_;
                break;
            case MD_SPAN_A:
                if (!links_.empty()) links_.pop_back();
                break;
            case MD_SPAN_IMG:
                --image_;
                break;
            default:
                break;
        }
        return 0;
    }

    // --- text ------------------------------------------------------------
    int onText(MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size) {
        // md4c passes a pointer into the source without a terminating zero, so the size must be
        // given.
        const QString s = QString::fromUtf8(text, static_cast<qsizetype>(size));
        // Code bypasses the cursor: no entity decoding, span formats or line break handling apply
        // to it.
        if (inCode_) {
            if (type == MD_TEXT_NULLCHAR)
                codeText_ += QChar(0xFFFD);
            else
                codeText_ += s;
            return 0;
        }
        switch (type) {
            case MD_TEXT_NULLCHAR:
                insert(QString(QChar(0xFFFD)));
                break;
            case MD_TEXT_BR:
                insert(QString(QChar::LineSeparator));
                break;
            case MD_TEXT_SOFTBR:
                // A single newline within a paragraph only separates words: "a", newline, "b"
                // reads "a b".
                insert(QStringLiteral(" "));
                break;
            case MD_TEXT_ENTITY:
                insert(decodeEntity(s));
                break;
            case MD_TEXT_HTML:
                inlineHtml(s);
                break;
            default:
                insert(s);
                break;
        }
        return 0;
    }

    // A bot's inline tag: a handful of plain formatting tags take effect,
    // every other tag (and comment) is dropped.
    void inlineHtml(const QString& tag) {
        // Captures an optional slash and the tag's name, ignoring attributes. "</B>" gives step -1
        // and name "b"; a comment has no letter after the bracket and does not match.
        static const QRegularExpression re(QStringLiteral("^<\\s*(/?)\\s*([A-Za-z][A-Za-z0-9]*)"));
        const QRegularExpressionMatch m = re.match(tag);
        if (!m.hasMatch()) return;
        const int step = m.captured(1).isEmpty() ? 1 : -1;
        const QString name = m.captured(2).toLower();
        // Held at zero, since a stray closing tag would otherwise leave -1 and cancel the next
        // opening one.
        auto bump = [&](int& counter) { counter = std::max(0, counter + step); };
        if (name == QLatin1String("b") || name == QLatin1String("strong"))
            bump(htmlBold_);
        else if (name == QLatin1String("i") || name == QLatin1String("em"))
            bump(htmlItalic_);
        else if (name == QLatin1String("u") || name == QLatin1String("ins"))
            bump(htmlUnderline_);
        else if (name == QLatin1String("s") || name == QLatin1String("del") ||
                 name == QLatin1String("strike"))
            bump(htmlStrike_);
        else if (name == QLatin1String("code") || name == QLatin1String("kbd") ||
                 name == QLatin1String("tt"))
            bump(htmlCode_);
        else if (name == QLatin1String("sub"))
            bump(htmlSub_);
        else if (name == QLatin1String("sup"))
            bump(htmlSup_);
        else if (name == QLatin1String("br") && step > 0)
            insert(QString(QChar::LineSeparator));
    }

    void insert(const QString& text) {
        if (text.isEmpty()) return;
        // Text can arrive without a paragraph event; claiming the free block here gives it proper
        // formatting and counts it as content.
        if (firstBlockFree_ && !table_) startTextBlock(blockSpacing());
        cursor_.insertText(text, spanFormat());
    }

    // --- formats -----------------------------------------------------------
    QTextCharFormat baseFormat() const {
        // The format follows the builder's state at the time of the call, so table_, inHead_ and
        // heading_ must be up to date first. A table takes precedence over a heading.
        QTextCharFormat f;
        double size = kBodySize;
        int weight = 400;
        if (table_) {
            size = kTableSize;
            weight = inHead_ ? 700 : 400;
        } else if (heading_ == 1) {
            size = 18;
            weight = 700;
        } else if (heading_ == 2) {
            size = 17;
            weight = 700;
        } else if (heading_ == 3) {
            size = 17;
            weight = 600;
        } else if (heading_ >= 4) {
            // Levels 4 to 6 share the body size and differ from it only in weight.
            size = 16;
            weight = 600;
        }
        f.setFont(bodyFont(size, weight), QTextCharFormat::FontPropertiesAll);
        f.setForeground(style_.textColor);
        return f;
    }

    QTextCharFormat spanFormat() const {
        // Starting from the block's format keeps a heading's size and weight under its spans.
        QTextCharFormat f = baseFormat();
        if (code_ > 0 || htmlCode_ > 0) {
            // Replaces the whole font, so it has to come before bold, italic and the other marks,
            // which add to it.
            f.setFont(monospaceFont(kInlineCodeSize), QTextCharFormat::FontPropertiesAll);
            const double alpha =
                style_.isMe ? (style_.dark ? 0.2 : 0.08) : (style_.dark ? 0.1 : 0.06);
            // The tint is white only on another sender's bubble in dark mode, at 0.1; the other
            // three cases darken with black, at 0.2, 0.08 or 0.06.
            const QColor bg =
                (!style_.isMe && style_.dark) ? QColor(255, 255, 255) : QColor(0, 0, 0);
            f.setBackground(withOpacity(bg, alpha));
        }
        if (bold_ > 0 || htmlBold_ > 0) f.setFontWeight(QFont::Bold);
        if (italic_ > 0 || htmlItalic_ > 0) f.setFontItalic(true);
        if (strike_ > 0 || htmlStrike_ > 0) f.setFontStrikeOut(true);
        if (underline_ > 0 || htmlUnderline_ > 0) f.setFontUnderline(true);
        // When both tags are open, superscript wins because it is set last.
        if (htmlSub_ > 0) f.setVerticalAlignment(QTextCharFormat::AlignSubScript);
        if (htmlSup_ > 0) f.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
        if (!links_.empty() && links_.back().active) {
            const QColor c = markdownLinkColor(style_.isMe);
            // Comes after the text colour from baseFormat() so that the link colour replaces it.
            f.setForeground(c);
            f.setFontUnderline(true);
            f.setUnderlineColor(c);
            // anchorAt(), collectElements() and linkTargets() find links by this anchor, not by
            // their looks.
            f.setAnchor(true);
            f.setAnchorHref(links_.back().href);
        }
        return f;
    }

    QString attributeText(const MD_ATTRIBUTE& a) const {
        if (!a.text || a.size == 0) return {};
        QString out;
        // The offsets have one entry more than there are pieces, and the last equals the size;
        // that ends the loop and keeps i + 1 readable. "a&amp;b" has size 7 and offsets 0, 1, 6,
        // 7: three pieces, of which the middle one goes to decodeEntity().
        for (int i = 0; a.substr_offsets[i] < a.size; ++i) {
            const MD_OFFSET begin = a.substr_offsets[i];
            const MD_OFFSET end = a.substr_offsets[i + 1];
            const QString part =
                QString::fromUtf8(a.text + begin, static_cast<qsizetype>(end - begin));
            if (a.substr_types[i] == MD_TEXT_ENTITY)
                out += decodeEntity(part);
            else if (a.substr_types[i] == MD_TEXT_NULLCHAR)
                out += QChar(0xFFFD);
            else
                out += part;
        }
        return out;
    }

    void finish() {
        // The empty block Qt keeps after a closing table takes no height.
        if (afterTable_ && firstBlockFree_) {
            // Reached only when a table is the last content: afterTable_ stays set once a table
            // has closed, and firstBlockFree_ alone also holds for an empty document.
            QTextBlockFormat collapsed;
            collapsed.setLineHeight(0, QTextBlockFormat::FixedHeight);
            cursor_.setBlockFormat(collapsed);
            if (lastTable_) {
                QTextTableFormat tf = lastTable_->format();
                // The margin was meant for a following block; at the end it would leave a gap
                // below the table.
                tf.setBottomMargin(0);
                lastTable_->setFormat(tf);
            }
        }
    }

    // An inactive entry stands for a refused target and keeps the stack paired with md4c's events.
    struct LinkState {
        bool active = false;
        QString href;
    };

    MarkdownView& view_;
    QTextDocument& doc_;
    QTextCursor cursor_;
    MarkdownStyle style_;
    bool allowHtml_;
    CodeBlockBuilder codeBuilder_;

    // True while the cursor stands in an empty block nobody has claimed: at the start and after
    // each table.
    bool firstBlockFree_ = true;
    bool afterTable_ = false;
    // Zero only until the first block or table, which is how that one loses its top margin.
    int contentBlocks_ = 0;
    bool pendingItem_ = false;
    std::vector<ListLevel> lists_;
    int quoteDepth_ = 0;
    std::vector<int> openQuotes_;
    int heading_ = 0;
    // Non-null just between entering and leaving a table; block, text and format code all branch
    // on it.
    QTextTable* table_ = nullptr;
    QTextTable* lastTable_ = nullptr;
    int row_ = -1;
    int col_ = -1;
    bool inHead_ = false;
    bool inCode_ = false;
    QString codeText_;
    QString codeClass_;

    int bold_ = 0, italic_ = 0, strike_ = 0, code_ = 0, underline_ = 0, image_ = 0;
    // Kept apart from the Markdown counters, so a stray closing tag cannot end a span that
    // Markdown opened, and neither kind upsets the other's pairing.
    int htmlBold_ = 0, htmlItalic_ = 0, htmlStrike_ = 0, htmlCode_ = 0, htmlUnderline_ = 0;
    int htmlSub_ = 0, htmlSup_ = 0;
    std::vector<LinkState> links_;
};

MarkdownView::MarkdownView(const QString& source, const MarkdownStyle& style, bool allowInlineHtml)
    : style_(style), doc_(std::make_unique<SafeTextDocument>()) {
    // Keeps the document from recording undo steps for the many insertions of the build.
    doc_->setUndoRedoEnabled(false);
    // With no margin, the quote bars and rules that paint() places from x = 0 line up with the
    // document's left edge.
    doc_->setDocumentMargin(0);
    // One step of any indent, for list formats and plain blocks alike; availableWidth() multiplies
    // by the same value.
    doc_->setIndentWidth(listIndent());
    doc_->setDefaultFont(bodyFont(kBodySize));
    QTextOption option = doc_->defaultTextOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    doc_->setDefaultTextOption(option);
    // Built before the document has a layout: with one, every insertion
    // would lay the document out again. The layout comes with the first width.
    MarkdownBuilder builder(*this, allowInlineHtml);
    // The UTF-8 copy is a temporary that lives until run() returns, which is long enough because
    // parsing finishes inside it.
    builder.run(source.toUtf8());
}

MarkdownView::~MarkdownView() = default;

QSizeF MarkdownView::layout(double maxWidth) {
    maxWidth = std::max(1.0, maxWidth);
    // handler_ doubles as the mark that the first layout has been done.
    if (!handler_) {
        // Creating the layout lays the document out once, at this width.
        doc_->setTextWidth(maxWidth);
        handler_ = new CodeBlockObject(this);
        doc_->documentLayout()->registerHandler(kCodeBlockObjectType, handler_);
        // Code blocks got no size in that pass: only their blocks go again.
        for (int n : codeBlockNumbers_) {
            // Marking the block dirty makes the layout measure it again, now with a handler that
            // can answer for the object.
            const QTextBlock b = doc_->findBlockByNumber(n);
            doc_->markContentsDirty(b.position(), b.length());
        }
    } else if (doc_->textWidth() != maxWidth) {
        // Skipped for an unchanged width, so repeated calls with the same limit do not lay the
        // text out again.
        doc_->setTextWidth(maxWidth);
    }
    // Shrunk to the content without a second pass: everything is laid out
    // from the left, so the narrower box holds the same lines.
    const double ideal = std::min(maxWidth, std::ceil(doc_->idealWidth()));
    // Only the reported size shrinks; the document keeps maxWidth. With a limit of 400 and an
    // ideal width of 212.3 the body reports 213. An empty document still reports a width of 1.
    size_ = QSizeF(std::max(1.0, ideal), std::ceil(doc_->size().height()));
    // Element rectangles come from the current lines and would be stale after a change of width.
    collectElements();
    return size_;
}

QRectF MarkdownView::codeBlockRect(int index) const {
    if (index < 0 || index >= static_cast<int>(codeBlockNumbers_.size())) return {};
    const QTextBlock b = doc_->findBlockByNumber(codeBlockNumbers_[index]);
    const QTextLayout* l = b.layout();
    // Before the first layout there are no lines, and the block has no place yet.
    if (!l || l->lineCount() == 0) return {};
    const QTextLine line = l->lineAt(0);
    const QSizeF s =
        blocks_[index]->sizeFor(CodeBlockObject::availableWidth(doc_.get(), b.position()));
    const double x = l->position().x() + line.cursorToX(0);
    // The object stands on the baseline, so its top is the line's top plus ascent minus its own
    // height: at line top 50 with ascent 120, a block 120 high starts at 50.
    const double y = l->position().y() + line.y() + line.ascent() - s.height();
    return {x, y, s.width(), s.height()};
}

// Rebuilds the list in document order, so indices handed out earlier may mean another element if
// the content of the list differs.
void MarkdownView::collectElements() {
    elements_.clear();
    for (QTextBlock b = doc_->begin(); b.isValid(); b = b.next()) {
        const QTextLayout* l = b.layout();
        if (!l) continue;
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            const QTextCharFormat f = frag.charFormat();
            // A link with an empty target is formatted like one but is not an element that can be
            // focused.
            if (!f.isAnchor() || f.anchorHref().isEmpty()) continue;
            // Fragments count from the start of the document, lines from the start of their block:
            // a fragment at 112 in a block at 100 is at 12.
            const int rel = frag.position() - b.position();
            const QTextLine line = l->lineForTextPosition(rel);
            if (!line.isValid()) continue;
            const int lineEnd = line.textStart() + line.textLength();
            const double x0 = line.cursorToX(rel);
            // Stops at the end of the line where the fragment begins, since positions beyond it
            // belong to another line.
            const double x1 = line.cursorToX(std::min(rel + frag.length(), lineEnd));
            const QRectF r(l->position().x() + std::min(x0, x1), l->position().y() + line.y(),
                           std::abs(x1 - x0), line.height());
            // Adjacent fragments of one link (a bold word inside it) are one element.
            if (!elements_.isEmpty() && elements_.back().hit.kind == TextHit::Kind::link &&
                elements_.back().hit.href == f.anchorHref() &&
                std::abs(elements_.back().rect.right() - r.left()) < 1 &&
                std::abs(elements_.back().rect.top() - r.top()) < 1) {
                // Same target, same line and touching within a pixel: "see", a bold "this" and
                // "page" in one link become one rectangle with the joined name, and thus one focus
                // stop.
                elements_.back().rect = elements_.back().rect.united(r);
                elements_.back().name += frag.text();
                continue;
            }
            elements_.append({{TextHit::Kind::link, f.anchorHref(), -1}, r, frag.text()});
        }
        for (size_t i = 0; i < codeBlockNumbers_.size(); ++i) {
            if (codeBlockNumbers_[i] != b.blockNumber()) continue;
            const QRectF block = codeBlockRect(static_cast<int>(i));
            // copyRect() counts from the code block's own corner, so it is moved into document
            // coordinates like the link rectangles.
            const QRectF copy = blocks_[i]->copyRect(block.size()).translated(block.topLeft());
            elements_.append(
                {{TextHit::Kind::codeCopy, {}, static_cast<int>(i)},
                 copy,
                 blocks_[i]->copied() ? QStringLiteral("已复制") : QStringLiteral("复制")});
        }
    }
}

void MarkdownView::paint(QPainter& p, QPointF topLeft, const TextPaintState& state) {
    p.save();
    // From here on everything is drawn in document coordinates, the same ones hitTest() and
    // elements_ use.
    p.translate(topLeft);
    // Lent to CodeBlockObject for the draw call only, as Qt's handler interface has no argument
    // for hover or focus. It is cleared afterwards because the state belongs to the caller.
    paintState_ = &state;
    QAbstractTextDocumentLayout::PaintContext ctx;
    ctx.palette.setColor(QPalette::Text, style_.textColor);
    doc_->documentLayout()->draw(&p, ctx);
    paintState_ = nullptr;

    p.setRenderHint(QPainter::Antialiasing);
    const QColor bar = style_.isMe ? QColor(Qt::white) : linkBlue();
    for (const QuoteRange& q : quotes_) {
        if (q.firstBlock < 0) continue;
        const QRectF first =
            doc_->documentLayout()->blockBoundingRect(doc_->findBlockByNumber(q.firstBlock));
        const QRectF last =
            doc_->documentLayout()->blockBoundingRect(doc_->findBlockByNumber(q.lastBlock));
        // Depth counts from 1, so the outermost bar is at 0 and the next at 15 before scaling.
        const double x = (q.depth - 1) * (quoteIndent() + quoteBarWidth());
        // The first block's rectangle includes its top margin; leaving that out starts the bar
        // level with the text.
        const double top =
            first.top() + doc_->findBlockByNumber(q.firstBlock).blockFormat().topMargin();
        p.fillRect(QRectF(x, top, quoteBarWidth(), last.bottom() - top), bar);
    }
    for (int n : rules_) {
        const QTextBlock b = doc_->findBlockByNumber(n);
        const QRectF r = doc_->documentLayout()->blockBoundingRect(b);
        // Centres the line in the part below the margin, then moves it to the middle of a pixel
        // row so it stays one sharp pixel. With top 100, margin 4 and height 16: 100 + 4 + 6 =
        // 110, drawn at 110.5.
        const double y = std::floor(r.top() + b.blockFormat().topMargin() +
                                    (r.height() - b.blockFormat().topMargin()) / 2) +
                         0.5;
        p.setPen(QPen(withOpacity(style_.textColor, 0.2), 1));
        p.drawLine(QPointF(b.blockFormat().leftMargin(), y), QPointF(size_.width(), y));
    }
    if (state.focusedElement >= 0 && state.focusedElement < elements_.size() &&
        elements_.at(state.focusedElement).hit.kind == TextHit::Kind::link) {
        // Only links get their ring here; a focused copy control is drawn by its code block.
        p.setPen(QPen(accentBlue(), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(elements_.at(state.focusedElement).rect.adjusted(-2, 0, 2, 0), 3, 3);
    }
    p.restore();
}

TextHit MarkdownView::hitTest(QPointF local) const {
    for (int i = 0; i < static_cast<int>(blocks_.size()); ++i) {
        const QRectF r = codeBlockRect(i);
        if (!r.contains(local)) continue;
        // The copy control lies inside the block, so it is tested before the body is reported.
        if (blocks_[i]->copyRect(r.size()).translated(r.topLeft()).contains(local))
            return {TextHit::Kind::codeCopy, {}, i};
        return {TextHit::Kind::codeBody, {}, i};
    }
    // Refused links carry no anchor, so a tap on them finds nothing.
    const QString href = doc_->documentLayout()->anchorAt(local);
    if (!href.isEmpty()) return {TextHit::Kind::link, href, -1};
    return {};
}

void MarkdownView::activate(const TextHit& hit, QWidget* context) {
    // The index comes from the caller's hit and is checked before it reaches blocks_.
    if (hit.kind == TextHit::Kind::codeCopy && hit.codeBlock >= 0 &&
        hit.codeBlock < static_cast<int>(blocks_.size())) {
        blocks_[hit.codeBlock]->copy(context);
        collectElements();  // the copy control's name follows its mark
        return;
    }
    TextBody::activate(hit, context);
}

bool MarkdownView::scrollSideways(QPointF local, double dx) {
    for (int i = 0; i < static_cast<int>(blocks_.size()); ++i) {
        const QRectF r = codeBlockRect(i);
        if (!r.contains(local)) continue;
        const double before = blocks_[i]->scrollX();
        // The sign is turned because a drag to the right brings back what lies to the left.
        blocks_[i]->scrollBy(-dx, r.width());
        // False when the block is already at its limit or has nothing to scroll, which lets the
        // caller tell that the movement was not used.
        return blocks_[i]->scrollX() != before;
    }
    return false;
}

QString MarkdownView::plainText() const {
    QString text = doc_->toPlainText();
    for (const auto& b : blocks_) {
        // Blocks and their placeholders were added in the same order, so each pass fills the first
        // placeholder left with the next block's code.
        const qsizetype at = text.indexOf(QChar::ObjectReplacementCharacter);
        if (at < 0) break;
        text.replace(at, 1, b->code());
    }
    return text;
}

QStringList MarkdownView::linkTargets() const {
    QStringList out;
    for (QTextBlock b = doc_->begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            // Skips only neighbours with the same target, so a link split into fragments counts
            // once: A, A, B, A gives A, B, A.
            if (f.isAnchor() && (out.isEmpty() || out.back() != f.anchorHref()))
                out.append(f.anchorHref());
        }
    }
    return out;
}

std::unique_ptr<TextBody> buildMarkdownContent(bool senderIsBot, bool isMe, const QString& text,
                                               const QColor& textColor, bool dark,
                                               bool forceMarkdown) {
    // Null tells the caller that the text is not Markdown and needs another kind of body.
    if (!forceMarkdown && !looksLikeMarkdown(text)) return nullptr;
    // Text from people has its tags escaped outside fences so they show as typed; a bot's text
    // stays as it is, and the same flag lets its inline tags through in the parser.
    const QString source = senderIsBot ? text : escapeTagsOutsideFences(text);
    return std::make_unique<MarkdownView>(source, MarkdownStyle{textColor, isMe, dark},
                                          senderIsBot);
}

}  // namespace zelvora::render

#include "markdown_view.moc"
