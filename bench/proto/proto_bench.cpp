// Decode throughput of binary frames (envelopes carrying JSON text, envelopes
// carrying typed payloads) beside plain JSON parsing of the same frames.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>

#include "net/protobuf_frame.h"
#include "quenlor/envelope.pb.h"

using namespace zelvora;

namespace {

// The values travel as benchmark arguments and are cast back with Kind(state.range(0)), so they
// also appear in the output as history50:0 and history50:1.
enum Kind { SmallMessage = 0, HistoryPage = 1 };

// Builds the same message for the same index; only the two ids, the sequence number and the
// creation time vary. The sequence base lies below 2^53 (9007199254740992), so the numbers for
// indices 0 to 49 stay exact even where JSON holds them as doubles.
quenlor::NewMessage message(int i) {
    quenlor::NewMessage m;
    m.set_id(QStringLiteral("msg-%1").arg(i).toStdString());
    m.set_conversationid("conv-7f3a2b");
    m.set_senderid("user-1024");
    m.set_sendername("张三");
    m.set_senderavatar("https://cdn.example.invalid/avatars/user-1024.png");
    m.set_contenttype(1);
    m.set_content("晚上七点在老地方见，记得带上资料。See you at seven, bring the notes.");
    m.set_seqid(9007199254000000LL + i);
    m.set_createdat(1765940000000LL + i * 1000);
    m.set_clientmessageid(QStringLiteral("c-%1-8d1e").arg(i).toStdString());
    return m;
}

// Reads its values out of the protobuf message, so both encodings carry the same content. The
// recalled flag and the empty mentions list are added here and are not set on the typed message.
QJsonObject messageJson(int i) {
    const quenlor::NewMessage m = message(i);
    return QJsonObject{
        {"id", QString::fromStdString(m.id())},
        {"conversationId", QString::fromStdString(m.conversationid())},
        {"senderId", QString::fromStdString(m.senderid())},
        {"senderName", QString::fromStdString(m.sendername())},
        {"senderAvatar", QString::fromStdString(m.senderavatar())},
        {"contentType", m.contenttype()},
        {"content", QString::fromStdString(m.content())},
        {"seqId", qint64(m.seqid())},
        {"isRecalled", false},
        {"mentions", QJsonArray{}},
        {"createdAt", qint64(m.createdat())},
        {"clientMessageId", QString::fromStdString(m.clientmessageid())},
    };
}

// The JSON and the typed builder both take their length from here, which keeps the two history
// pages equally long.
int countOf(Kind kind) {
    return kind == SmallMessage ? 1 : 50;
}

QJsonObject frameOf(Kind kind) {
    if (kind == SmallMessage) return QJsonObject{{"type", "new_message"}, {"data", messageJson(0)}};
    QJsonArray list;
    for (int i = 0; i < countOf(kind); ++i) list.append(messageJson(i));
    return QJsonObject{{"type", "history_response"}, {"data", list}};
}

// Fills the typed fields of the envelope directly, without encodeProtobufFrame, so the decoder
// takes its typed path. The history page also names its conversation, which the JSON frame does
// not.
QByteArray typedEnvelopeOf(Kind kind) {
    quenlor::WsEnvelope env;
    if (kind == SmallMessage) {
        env.set_type("new_message");
        *env.mutable_newmessage() = message(0);
    } else {
        env.set_type("history_response");
        auto* page = env.mutable_historyresponse();
        page->set_conversationid("conv-7f3a2b");
        for (int i = 0; i < countOf(kind); ++i) *page->add_messages() = message(i);
    }
    return QByteArray::fromStdString(env.SerializeAsString());
}

// One item is one frame, not one message: a history page of 50 messages counts once. The frame
// size differs between encodings, so compare formats by items per second and not by bytes per
// second.
void report(benchmark::State& state, qsizetype bytes) {
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["frame_bytes"] = double(bytes);
}

void BM_PlainJsonParse(benchmark::State& state) {
    // Serialised before the loop in compact form, so whitespace does not inflate the parse.
    const QByteArray text =
        QJsonDocument(frameOf(Kind(state.range(0)))).toJson(QJsonDocument::Compact);
    for (auto _ : state) {
        QJsonDocument doc = QJsonDocument::fromJson(text);
        benchmark::DoNotOptimize(doc);
    }
    report(state, text.size());
}

void BM_DecodeEnvelopeJsonFallback(benchmark::State& state) {
    // The encoder prepares the input here, outside the timed loop; only decoding is measured.
    const QByteArray bytes = encodeProtobufFrame(frameOf(Kind(state.range(0)))).bytes;
    for (auto _ : state) {
        DecodedFrame d = decodeEnvelope(bytes);
        benchmark::DoNotOptimize(d);
    }
    report(state, bytes.size());
}

void BM_DecodeEnvelopeTypedPayload(benchmark::State& state) {
    const QByteArray bytes = typedEnvelopeOf(Kind(state.range(0)));
    for (auto _ : state) {
        DecodedFrame d = decodeEnvelope(bytes);
        benchmark::DoNotOptimize(d);
    }
    report(state, bytes.size());
}

void BM_EncodeProtobufFrame(benchmark::State& state) {
    const QJsonObject frame = frameOf(Kind(state.range(0)));
    // Set in the loop from the encoded result, because the size is not known beforehand. The frame
    // does not change, so the last value holds for all iterations.
    qsizetype size = 0;
    for (auto _ : state) {
        EncodedFrame e = encodeProtobufFrame(frame);
        size = e.bytes.size();
        benchmark::DoNotOptimize(e);
    }
    report(state, size);
}

}  // namespace

// Registration sits outside the unnamed namespace but in the same source file, where its names are
// still visible.
BENCHMARK(BM_PlainJsonParse)->ArgName("history50")->Arg(SmallMessage)->Arg(HistoryPage);
BENCHMARK(BM_DecodeEnvelopeJsonFallback)->ArgName("history50")->Arg(SmallMessage)->Arg(HistoryPage);
BENCHMARK(BM_DecodeEnvelopeTypedPayload)->ArgName("history50")->Arg(SmallMessage)->Arg(HistoryPage);
BENCHMARK(BM_EncodeProtobufFrame)->ArgName("history50")->Arg(SmallMessage)->Arg(HistoryPage);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Initialize removes the flags it knows from argv, so whatever is left afterwards is a
    // mistyped option and ends the run with exit code 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
