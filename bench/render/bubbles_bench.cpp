// Message bubbles, each figure beside its floor in the same run:
//   layout of 1,000 mixed bubbles at width 600 with an empty cache, beside
//   bare QTextLayout of the same texts and an md4c parse alone;
//   the same width again from the cache;
//   one 1200 × 800 screen painted, beside the same texts painted bare;
//   1,000 conversation previews, beside QJsonDocument parses of the contents;
//   right click → the action menu's first frame (blur included), beside a
//   bare grab() of the window.
// The mix: 60 % plain text with CJK, emoji and links; 25 % markdown with
// lists, tables and quotes; 15 % code blocks. "cache_mb" is the memory that
// 1,000 cached layouts take.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <md4c.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QImage>
#include <QJsonDocument>
#include <QPainter>
#include <QStandardPaths>
#include <QTextLayout>
#include <QVBoxLayout>
#include <memory>
#include <vector>

#include "render/bubble_host.h"
#include "render/bubble_layout.h"
#include "render/bubble_painter.h"
#include "render/message_action_menu.h"
#include "render/message_bubble.h"
#include "render/preview_text.h"
#include "render/render_metrics.h"
#include "support/bench_main.h"
#include "support/quiet_host.h"
#include "ui/overlay_host.h"

using namespace zelvora;
using namespace zelvora::render;

namespace {

// Number of messages and also of previews. The 1000 in the benchmark names is written out by hand
// and does not follow a change here.
constexpr int kCount = 1000;
constexpr double kWidth = 600;

// Inputs and texts share an index. The markdown list is shorter, as it leaves out the plain texts,
// and the previews are a separate mix.
struct Corpus {
    std::vector<BubbleInputs> inputs;
    QStringList texts;
    QStringList markdown;  // the texts md4c parses
    std::vector<std::pair<QString, int>> previews;
};

// Cycles through six texts. Index 7 gives the second one with 7 in its link and, as a multiple of
// 7, the extra line as well.
QString plainText(int i) {
    static const QStringList parts = {
        QStringLiteral("今天下午三点开会，记得带上周报。"),
        QStringLiteral("好的👌 收到，我马上看一下 https://example.com/docs/%1 这个链接"),
        QStringLiteral("Let's meet at the café 🙂 around 6?"),
        QStringLiteral("这个问题我们昨天讨论过，结论是先上线灰度版本，观察两天再全量。"),
        QStringLiteral("👍👍 没问题"),
        QStringLiteral("参考 http://intranet.example.cn/wiki/%1 第三节，里面有详细说明和示意图。"),
    };
    QString t = parts.at(i % parts.size());
    // arg() warns when a text has no place marker, so those without one are skipped.
    if (t.contains(QLatin1String("%1"))) t = t.arg(i);
    if (i % 7 == 0) t += QStringLiteral("\n第二行补充说明一下，避免误会。");
    return t;
}

// Rotates through a list with a heading, a table, and a quote with links and tasks. arg() replaces
// every %1 in the text, so the number may appear twice.
QString markdownText(int i) {
    switch (i % 3) {
        case 0:
            return QStringLiteral(
                       "## 本周进度 %1\n\n- 完成 **登录** 流程\n- 修复 `bug-%1`\n- 下周：\n  1. "
                       "联调\n  2. 上线\n\n> 注意：周五前提测")
                .arg(i);
        case 1:
            return QStringLiteral(
                       "| 模块 | 负责人 | 状态 |\n|---|---|---|\n| 消息 | 爱丽丝 | 完成 |\n| 会议 "
                       "| 鲍勃 | 进行中 |\n| 钱包 | 卡罗尔 | 未开始 |\n\n共 %1 项")
                .arg(i);
        default:
            return QStringLiteral(
                       "> 引用一段话 %1\n\n*强调* 与 ~~删除~~，以及 "
                       "[链接](https://example.com/%1)。\n\n---\n\n- [x] 已完成\n- [ ] 待办")
                .arg(i);
    }
}

// Rotates through JSON, C++ and Python. The kind follows i % 3 while the bucket follows i % 20, so
// over 60 messages each code bucket meets all three languages.
QString codeText(int i) {
    switch (i % 3) {
        case 0:
            return QStringLiteral(
                       "```json\n{\n  \"id\": %1,\n  \"name\": \"会议室\",\n  \"tags\": [\"a\", "
                       "\"b\"],\n  \"ok\": true\n}\n```")
                .arg(i);
        case 1:
            return QStringLiteral(
                       "```cpp\n// 计算总和\nint sum(const std::vector<int>& v) {\n    int s = "
                       "0;\n    for (int x : v) s += x;\n    return s + %1;\n}\n```")
                .arg(i);
        default:
            return QStringLiteral(
                       "```python\ndef greet(name):\n    print(f\"你好, {name}\")  # "
                       "%1\n\ngreet(\"world\")\n```")
                .arg(i);
    }
}

const Corpus& corpus() {
    // Built once on first use and then shared, so the benchmarks work on the same content. The
    // 1,000 messages make 50 rounds of 20: 600 plain, 250 markdown and 150 code, which leaves 400
    // texts for md4c.
    static const Corpus c = [] {
        Corpus out;
        for (int i = 0; i < kCount; ++i) {
            const int bucket = i % 20;  // 12 plain, 5 markdown, 3 code of every 20
            QString text;
            int type = 0;
            if (bucket < 12) {
                text = plainText(i);
            } else if (bucket < 17) {
                text = markdownText(i);
                type = 17;
                out.markdown << text;
            } else {
                text = codeText(i);
                // Code goes out under the same type as markdown, since it is a fenced block inside
                // a markdown text.
                type = 17;
                out.markdown << text;
            }
            // Every third message is the user's own, so both sides of the chat are laid out.
            // Minutes are padded to two digits: index 65 gives 65 % 60 = 5 and the time 10:05.
            BubbleInputs in;
            in.message =
                QJsonObject{{"id", QStringLiteral("m%1").arg(i)},
                            {"content", text},
                            {"contentType", type},
                            {"isMe", i % 3 == 0},
                            {"seqId", i + 1},
                            {"time", QStringLiteral("10:%1").arg(i % 60, 2, 10, QLatin1Char('0'))}};
            in.conversation = QJsonObject{{"id", "c1"}};
            out.inputs.push_back(in);
            out.texts << text;
        }
        // Previews as the conversation list sees them: mostly text, some JSON.
        const char* json[] = {
            R"({"url":"https://x/a.png","width":100})",
            R"({"callType":1,"duration":30,"reason":"completed"})",
            R"({"url":"u","name":"报告.pdf","size":1024})",
            R"({"amount":100,"receiverName":"鲍勃"})",
            R"({"title":"周会","meetingId":"m1","status":"active"})",
        };
        // Runs parallel to the JSON samples: entry n is the content type of sample n, so a new
        // sample needs a type at the same place.
        const int types[] = {1, 5, 4, 10, 16};
        // The JSON test comes first, so index 36 is JSON although it is also a multiple of 9. That
        // makes 250 JSON contents, 84 markdown and 666 plain. Index 8 takes sample 8 % 5 = 3 with
        // type 10.
        for (int i = 0; i < kCount; ++i) {
            if (i % 4 == 0)
                out.previews.emplace_back(QString::fromUtf8(json[i % 5]), types[i % 5]);
            else if (i % 9 == 0)
                out.previews.emplace_back(markdownText(i), 17);
            else
                out.previews.emplace_back(plainText(i), 0);
        }
        return out;
    }();
    return c;
}

// The width left for text in a row of kWidth: row padding and the avatar with its gap come off on
// both sides, then another 28. The bare layout wraps at this width, so that it breaks lines about
// as the bubbles do.
double contentWidth() {
    return kWidth - 2 * rowPaddingX() - 2 * (avatarSize() + avatarGap()) - 28;
}

// Runs once per process, whichever benchmark comes first, so the result does not depend on order
// or on a filter. Without it, the first benchmark to lay out text would also pay for loading
// fonts.
void warmUp() {
    static bool done = false;
    if (done) return;
    done = true;
    // Fonts loaded, caches of the font engines filled, grammars parsed.
    BubbleLayoutCache cache;
    // Layouts are painted as well as built, because some work, such as highlighting, waits for the
    // first paint. The cache is local, so the caches measured later still start empty.
    QImage image(1200, 800, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    for (int i = 0; i < kCount; ++i) {
        BubbleLayout* l = cache.layout(QString::number(i), 0, corpus().inputs[i], kWidth, false);
        paintBubble(p, *l, QPointF(0, 0), {});
    }
}

// Heap bytes in use (freed memory reused from the warm-up would hide the
// cache from a resident-size figure).
qint64 heapInUse() {
    // glibc reports blocks it maps directly in another field, so very large allocations are not in
    // this number. The signed type lets two readings be subtracted without wrapping.
    return static_cast<qint64>(mallinfo2().uordblks);
}

// --- layout -----------------------------------------------------------------------

void BM_LayoutColdCache(benchmark::State& state) {
    warmUp();
    const Corpus& c = corpus();
    double mb = 0;
    for (auto _ : state) {
        // A new cache for each iteration makes all 1,000 lookups miss. Its own construction comes
        // before the heap reading, so the empty cache does not count as layout memory.
        auto cache = std::make_unique<BubbleLayoutCache>(4000);
        const qint64 before = heapInUse();
        for (int i = 0; i < kCount; ++i)
            benchmark::DoNotOptimize(cache->layout(c.inputs[i].message.value("id").toString(), 0,
                                                   c.inputs[i], kWidth, false));
        // Reading the heap and freeing 1,000 layouts are kept out of the time. The reading has to
        // come before reset(), while the layouts are still alive. The counter shows the last
        // iteration.
        state.PauseTiming();
        mb = (heapInUse() - before) / (1024.0 * 1024.0);
        cache.reset();
        state.ResumeTiming();
    }
    state.counters["cache_mb"] = mb;
}
BENCHMARK(BM_LayoutColdCache)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_FloorBareTextLayout(benchmark::State& state) {
    warmUp();
    const Corpus& c = corpus();
    const QFont font = bodyFont(16);
    const double width = contentWidth();
    for (auto _ : state) {
        for (const QString& text : c.texts) {
            QTextLayout layout(text, font);
            layout.beginLayout();
            // The width has to be set on a line before the next one is created, since it decides
            // where the next line begins. An invalid line means the text is used up.
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
                line.setLineWidth(width);
            layout.endLayout();
            benchmark::DoNotOptimize(layout.boundingRect());
        }
    }
}
BENCHMARK(BM_FloorBareTextLayout)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_FloorMd4cParseAlone(benchmark::State& state) {
    const Corpus& c = corpus();
    // Converted up front because md4c takes UTF-8, so the conversion is not timed. This floor
    // needs no fonts and so no warm-up.
    std::vector<QByteArray> utf8;
    for (const QString& t : c.markdown) utf8.push_back(t.toUtf8());
    // The braces zero the fields not set below, among them the ABI version, which md4c requires to
    // be 0.
    MD_PARSER parser{};
    parser.flags = MD_DIALECT_GITHUB | MD_FLAG_NOHTML;
    // The callbacks do nothing, so only parsing is left. They return 0 because any other value
    // makes md4c stop.
    parser.enter_block = [](MD_BLOCKTYPE, void*, void*) { return 0; };
    parser.leave_block = [](MD_BLOCKTYPE, void*, void*) { return 0; };
    parser.enter_span = [](MD_SPANTYPE, void*, void*) { return 0; };
    parser.leave_span = [](MD_SPANTYPE, void*, void*) { return 0; };
    parser.text = [](MD_TEXTTYPE, const MD_CHAR*, MD_SIZE, void*) { return 0; };
    for (auto _ : state)
        for (const QByteArray& b : utf8)
            benchmark::DoNotOptimize(
                md_parse(b.constData(), static_cast<MD_SIZE>(b.size()), &parser, nullptr));
}
BENCHMARK(BM_FloorMd4cParseAlone)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_LayoutWarmCache(benchmark::State& state) {
    warmUp();
    const Corpus& c = corpus();
    BubbleLayoutCache cache(4000);
    // The keys are made beforehand so that looking them up in JSON is not timed. The loop repeats
    // the key, width and other arguments used here, so it asks for layouts already in the cache.
    QStringList keys;
    for (int i = 0; i < kCount; ++i) {
        keys << c.inputs[i].message.value("id").toString();
        cache.layout(keys.last(), 0, c.inputs[i], kWidth, false);
    }
    for (auto _ : state)
        for (int i = 0; i < kCount; ++i)
            benchmark::DoNotOptimize(
                cache.layout(keys[i], 0, c.inputs[i], kWidth, false)->height());
}
BENCHMARK(BM_LayoutWarmCache)->Unit(benchmark::kMicrosecond)->Iterations(100);

// --- painting ------------------------------------------------------------------------

// The layouts that fill one 1200 × 800 screen, starting at `first`.
std::vector<BubbleLayout*> screenOf(BubbleLayoutCache& cache, int first) {
    // Adds rows until their heights reach 800, so the last one may hang over the edge: three rows
    // of 300 are taken, ending at 900. The pointers belong to the cache, which has to outlive the
    // list.
    std::vector<BubbleLayout*> out;
    double y = 0;
    for (int i = first; i < kCount && y < 800; ++i) {
        BubbleLayout* l = cache.layout(QString::number(i), 0, corpus().inputs[i], 1200, false);
        out.push_back(l);
        y += l->height();
    }
    return out;
}

void BM_PaintScreen(benchmark::State& state) {
    warmUp();
    BubbleLayoutCache cache(4000);
    // Index 12 is the first markdown message of a round, so the screen begins with markdown, moves
    // on to code and then to plain text if there is room.
    const std::vector<BubbleLayout*> screen = screenOf(cache, 12);  // mixed kinds
    QImage image(1200, 800, QImage::Format_ARGB32_Premultiplied);
    {
        // The braces end this painter before the loop opens its own, as an image takes one active
        // painter at a time.
        QPainter first(&image);  // highlighting happens on a block's first paint
        double y = 0;
        for (BubbleLayout* l : screen) {
            paintBubble(first, *l, QPointF(0, y), {});
            y += l->height();
        }
    }
    for (auto _ : state) {
        // Clearing the image is part of the time here and in the bare floor, so it does not tilt
        // the comparison.
        image.fill(Qt::white);
        QPainter p(&image);
        double y = 0;
        for (BubbleLayout* l : screen) {
            paintBubble(p, *l, QPointF(0, y), {});
            y += l->height();
        }
    }
    // Shows how many bubbles the figure stands for, since that follows from their heights.
    state.counters["bubbles"] = static_cast<double>(screen.size());
}
BENCHMARK(BM_PaintScreen)->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_FloorPaintScreenBare(benchmark::State& state) {
    warmUp();
    BubbleLayoutCache cache(4000);
    const std::vector<BubbleLayout*> screen = screenOf(cache, 12);
    const QFont font = bodyFont(16);
    // The same texts laid out bare at the same places.
    std::vector<std::unique_ptr<QTextLayout>> layouts;
    // Shares its index with the layouts: entry i is the position of text i.
    std::vector<QPointF> at;
    // Advances by the real bubble heights and not by those of the bare texts, which keeps each
    // text where its bubble has it.
    double y = 0;
    for (BubbleLayout* l : screen) {
        // A bubble may have no content view. It then gets an empty text, so the positions still
        // match.
        ContentView* content = l->content();
        auto layout =
            std::make_unique<QTextLayout>(content ? content->accessibleText() : QString(), font);
        layout->beginLayout();
        for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine())
            line.setLineWidth(l->contentRect().width());
        layout->endLayout();
        at.emplace_back(l->contentRect().left(), y + l->contentRect().top());
        layouts.push_back(std::move(layout));
        y += l->height();
    }
    QImage image(1200, 800, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::white);
        QPainter p(&image);
        for (size_t i = 0; i < layouts.size(); ++i) layouts[i]->draw(&p, at[i]);
    }
}
BENCHMARK(BM_FloorPaintScreenBare)->Unit(benchmark::kMillisecond)->Iterations(200);

// --- previews ----------------------------------------------------------------------------

void BM_ConversationPreview1000(benchmark::State& state) {
    // Each iteration goes through the whole list, so the time is for 1,000 previews.
    const auto& items = corpus().previews;
    for (auto _ : state)
        for (const auto& [content, type] : items)
            benchmark::DoNotOptimize(conversationPreviewText(content, type));
}
BENCHMARK(BM_ConversationPreview1000)->Unit(benchmark::kMicrosecond)->Iterations(200);

void BM_FloorJsonParse1000(benchmark::State& state) {
    // The same list as for the previews. Only the 250 JSON entries parse; the rest are plain or
    // markdown text, which the parser rejects. The time includes the conversion to UTF-8.
    const auto& items = corpus().previews;
    for (auto _ : state)
        for (const auto& [content, type] : items)
            benchmark::DoNotOptimize(QJsonDocument::fromJson(content.toUtf8()));
}
BENCHMARK(BM_FloorJsonParse1000)->Unit(benchmark::kMicrosecond)->Iterations(200);

// --- the action menu ---------------------------------------------------------------------

using bench::QuietHost;

struct MenuWindow {
    QWidget window;
    QuietHost host;
    MessageBubble* bubble = nullptr;
    MenuWindow() {
        window.resize(1200, 800);
        auto* column = new QVBoxLayout(&window);
        // Messages 12 to 19 are five markdown and three code bubbles. The menu opens on the
        // fourth, message 15, a markdown one with a heading and list, near the middle of the
        // column.
        for (int i = 0; i < 8; ++i) {
            auto* b = new MessageBubble(corpus().inputs[12 + i], &host);
            column->addWidget(b);
            if (i == 3) bubble = b;
        }
        // The stretch takes up the spare height, so the bubbles are not pulled apart to fill the
        // window.
        column->addStretch(1);
        window.show();
        // Lets the window lay itself out, as the bubble's position is read right afterwards.
        QCoreApplication::processEvents();
    }
};

void BM_MenuFirstFrame(benchmark::State& state) {
    warmUp();
    MenuWindow w;
    // Worked out once, since neither the window nor the bubble moves between iterations.
    const QPoint at = w.bubble->mapToGlobal(w.bubble->contentRect().center());
    for (auto _ : state) {
        w.bubble->showMessageMenu(at);
        MessageActionMenu* menu = w.bubble->menu();
        // repaint() paints before it returns, where update() would leave the frame to the event
        // loop and outside the time.
        menu->repaint();  // the first frame, painted now
        state.PauseTiming();
        // Closing the menu and handling the events that follow are not timed, and they come before
        // the next iteration opens the menu again.
        menu->dismissMessageMenu({}, true);
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_MenuFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_FloorWindowGrab(benchmark::State& state) {
    warmUp();
    MenuWindow w;
    // Renders the same window, with its bubbles, into a pixmap.
    for (auto _ : state) benchmark::DoNotOptimize(w.window.grab());
}
BENCHMARK(BM_FloorWindowGrab)->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace

int main(int argc, char** argv) {
    // Widgets and text layout need a full QApplication, hence the template argument.
    return zelvora::bench::runBenchmarksOn<QApplication>(argc, argv);
}
