// Binary framing: what the client writes, and what it reads back from every
// shape of envelope a server may send, malformed input included.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QJsonArray>
#include <QRandomGenerator>
#include <cstdio>
#include <string>

#include "net/protobuf_frame.h"
#include "platform/log.h"
#include "proto/field_number_map.h"
#include "quenlor/envelope.pb.h"
#include "wire_helpers.h"

using namespace zelvora;
using namespace zelvora::test;

namespace {

// A failed decode is recorded but does not stop the test; the caller then goes on with an empty
// object.
QJsonObject decodeOk(const std::string& bytes) {
    const DecodedFrame d = decodeEnvelope(QByteArray::fromStdString(bytes));
    EXPECT_TRUE(d.ok()) << d.error.toStdString();
    return d.frame.value_or(QJsonObject{});
}

QJsonObject parse(const char* json) {
    return QJsonDocument::fromJson(json).object();
}

}  // namespace

TEST(EnvelopeEncode, WritesTypeThenJsonTextAsField255) {
    const QJsonObject frame{{"type", "ping"}};
    const EncodedFrame e = encodeProtobufFrame(frame);
    ASSERT_TRUE(e.ok());
    // Key FA 0F is field 255 with wire type 2: 255 * 8 + 2 = 2042, low seven bits first. The text
    // {"type":"ping"} has 15 bytes, so one length byte is enough; the cast to char below holds
    // only under 128.
    const std::string json = QJsonDocument(frame).toJson(QJsonDocument::Compact).toStdString();
    // 0A <len> "ping", then key FA 0F, varint length, the JSON text.
    const std::string expected =
        bytesOf("0A 04") + "ping" + bytesOf("FA 0F") + char(json.size()) + json;
    EXPECT_EQ(hexOf(e.bytes.toStdString()), hexOf(expected));

    quenlor::WsEnvelope env;
    ASSERT_TRUE(env.ParseFromArray(e.bytes.constData(), int(e.bytes.size())));
    EXPECT_EQ(env.payload_case(), quenlor::WsEnvelope::kJsonFallback);
    EXPECT_TRUE(env.requestid().empty());
    EXPECT_EQ(payloadCaseText(env), "WsEnvelope_Payload.jsonFallback");
}

// Each of the 300 characters takes three bytes in UTF-8, so the text passes 900 bytes and its
// length needs two varint bytes instead of one.
TEST(EnvelopeEncode, LongJsonTextUsesMultiByteLength) {
    QJsonObject frame{{"type", "chat_message"}, {"content", QString(300, QChar(u'消'))}};
    const EncodedFrame e = encodeProtobufFrame(frame);
    ASSERT_TRUE(e.ok());
    quenlor::WsEnvelope env;
    ASSERT_TRUE(env.ParseFromArray(e.bytes.constData(), int(e.bytes.size())));
    EXPECT_EQ(env.type(), "chat_message");
    EXPECT_EQ(decodeOk(e.bytes.toStdString()), frame);
}

// Encoding and decoding must give back the same object. For a frame without a type this means that
// the decoder must not add an empty "type" to it.
TEST(EnvelopeEncode, RoundTripsFramesUnchanged) {
    const char* frames[] = {
        // no "type": empty envelope type, the JSON keeps its own shape
        R"({"conversationId":"c1","seqId":4})",
        // null "type" counts as absent on the envelope, stays null in the JSON
        R"({"type":null,"a":1})",
        // the largest integer a JSON number holds exactly
        R"({"type":"message_ack","seqId":9007199254740991,"conversationId":"c"})",
        R"({"type":"batch_ack","acks":[{"seqId":1,"conversationId":"a"},{"seqId":2,"conversationId":"b"}]})",
        R"({"type":"chat_message","content":"你好 👋","mentions":[],"extra":{"x":true,"y":1.5}})",
        R"({})",
    };
    for (const char* text : frames) {
        SCOPED_TRACE(text);
        const QJsonObject frame = parse(text);
        const EncodedFrame e = encodeProtobufFrame(frame);
        ASSERT_TRUE(e.ok());
        const QJsonObject back = decodeOk(e.bytes.toStdString());
        EXPECT_EQ(back, frame) << jsonText(back);
    }
    const QJsonObject ack =
        decodeOk(encodeProtobufFrame(parse(R"({"seqId":9007199254740991})")).bytes.toStdString());
    EXPECT_EQ(ack.value("seqId").toInteger(), 9007199254740991LL);
}

// A written type would put key 0A first, so starting with FA 0F shows that field 1 is absent and
// not merely empty.
TEST(EnvelopeEncode, FrameWithoutTypeLeavesField1Out) {
    const EncodedFrame e = encodeProtobufFrame(parse(R"({"a":1})"));
    ASSERT_TRUE(e.ok());
    EXPECT_EQ(hexOf(e.bytes.left(2).toStdString()), "FA 0F");
}

// A null type is accepted, as the round trip shows, but these kinds of value fail the whole encode
// and leave no bytes that could be sent.
TEST(EnvelopeEncode, RejectsTypeThatIsNotText) {
    const QJsonValue bad[] = {QJsonValue(3), QJsonValue(true), QJsonValue(QJsonArray{"x"}),
                              QJsonValue(QJsonObject{{"a", "b"}})};
    for (const QJsonValue& type : bad) {
        const EncodedFrame e = encodeProtobufFrame(QJsonObject{{"type", type}});
        EXPECT_FALSE(e.ok());
        EXPECT_TRUE(e.bytes.isEmpty());
    }
}

TEST(EnvelopeDecode, EnvelopeTypeOverridesJsonType) {
    struct Case {
        const char* envelopeType;
        const char* json;
        const char* expectedType;
    } cases[] = {
        {"b", R"({"type":"a","k":1})", "b"},
        {"", R"({"type":"a","k":1})", "a"},  // empty envelope type replaces nothing
        {"b", R"({"k":1})", "b"},
    };
    for (const Case& c : cases) {
        quenlor::WsEnvelope env;
        env.set_type(c.envelopeType);
        env.set_jsonfallback(c.json);
        const QJsonObject frame = decodeOk(wire(env));
        EXPECT_EQ(frame.value("type").toString(), c.expectedType) << c.json;
        EXPECT_EQ(frame.value("k").toInt(), 1);
    }
}

// Without a payload "type" is present even as empty text, unlike a JSON payload, which gains no
// type from an empty envelope type.
TEST(EnvelopeDecode, NoPayloadGivesTypeOnly) {
    quenlor::WsEnvelope pong;
    pong.set_type("pong");
    EXPECT_EQ(decodeOk(wire(pong)), (QJsonObject{{"type", "pong"}}));
    EXPECT_EQ(payloadCaseText(pong), "WsEnvelope_Payload.notSet");
    // No bytes at all is an envelope with neither type nor payload.
    EXPECT_EQ(decodeOk(""), (QJsonObject{{"type", ""}}));
    // A request id is ignored.
    pong.set_requestid("r-1");
    EXPECT_EQ(decodeOk(wire(pong)), (QJsonObject{{"type", "pong"}}));
}

// A typed payload turns into an object keyed by field numbers as text, so 132 is the typing status
// and its "1" the conversation id. The envelope's own type shows up twice, as "1" and under the
// name "type" that JSON frames use; with no type set, neither is there.
TEST(EnvelopeDecode, TypedPayloadBecomesFieldNumberMap) {
    quenlor::WsEnvelope env;
    env.set_type("typing_status");
    env.mutable_typingstatus()->set_conversationid("c1");
    env.mutable_typingstatus()->set_userid("u1");
    EXPECT_EQ(decodeOk(wire(env)), parse(R"({"1":"typing_status",
        "132":{"1":"c1","2":"u1"},"type":"typing_status"})"));

    // int64 as decimal text, int32 as a number, an empty member still present
    quenlor::WsEnvelope ack;
    ack.mutable_messageack()->set_seqid(57);
    EXPECT_EQ(decodeOk(wire(ack)), parse(R"({"150":{"1":"57"}})"));

    quenlor::WsEnvelope empty;
    empty.set_type("x");
    // Calling the mutable accessor is enough to select the member, so 132 appears with an empty
    // object.
    empty.mutable_typingstatus();
    EXPECT_EQ(decodeOk(wire(empty)), parse(R"({"1":"x","132":{},"type":"x"})"));
}

// Map entries come out sorted by key, u1 before u2 although u2 went in first. A protobuf map
// promises no order of its own, so the sorting keeps the result repeatable.
TEST(EnvelopeDecode, GroupReadUpdateMapBecomesListOfPairs) {
    quenlor::WsEnvelope env;
    env.set_type("group_read_update");
    auto* g = env.mutable_groupreadupdate();
    g->set_conversationid("g1");
    (*g->mutable_readmap())["u2"] = 9007199254740991LL;
    (*g->mutable_readmap())["u1"] = 0;  // a default value still shows in the pair
    const QJsonObject frame = decodeOk(wire(env));
    EXPECT_EQ(frame.value("64").toObject(),
              parse(R"({"1":"g1","2":[{"1":"u1","2":"0"},{"1":"u2","2":"9007199254740991"}]})"))
        << jsonText(frame);
    EXPECT_EQ(frame.value("type").toString(), "group_read_update");
}

// Joined encodings parse as one message: a later payload member replaces the earlier one, while a
// type set in either part stays. So "t" also overrides the "j" in the JSON text when that text
// comes last.
TEST(EnvelopeDecode, LastPayloadMemberReadWins) {
    quenlor::WsEnvelope typed;
    typed.set_type("t");
    typed.mutable_presencequery()->set_targetuserid("u9");
    quenlor::WsEnvelope json;
    json.set_jsonfallback(R"({"type":"j","data":{"a":1}})");

    const QJsonObject jsonLast = decodeOk(wire(typed) + wire(json));
    EXPECT_EQ(jsonLast, parse(R"({"type":"t","data":{"a":1}})")) << jsonText(jsonLast);

    const QJsonObject typedLast = decodeOk(wire(json) + wire(typed));
    EXPECT_EQ(typedLast, parse(R"({"1":"t","130":{"1":"u9"},"type":"t"})")) << jsonText(typedLast);
}

TEST(EnvelopeDecode, MalformedBytesAreRefused) {
    quenlor::WsEnvelope env;
    env.set_type("new_message");
    env.set_jsonfallback(R"({"data":{"id":"m1"}})");
    const std::string good = wire(env);

    // good is 0A, length 11, the 11 bytes of "new_message", then FA 0F, a length and the text, so
    // cutting at 2 + 11 + 2 = 15 ends right after the key. In the hex rows 1B opens a group for
    // field 3 and 24 closes one for field 4, 0F carries wire type 7, and A2 08 05 announces five
    // bytes for field 132 where three follow.
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"cut inside the type", good.substr(0, 4)},
        {"cut inside the JSON text", good.substr(0, good.size() - 3)},
        {"cut after the 255 key", good.substr(0, 2 + 11 + 2)},
        {"length beyond the end", bytesOf("0A 7F") + "abc"},
        {"end-group without a start", bytesOf("0C")},
        {"end-group of another field", bytesOf("1B 24")},
        {"field number zero", bytesOf("00 01")},
        {"reserved wire type", bytesOf("0F 01")},
        {"overlong varint", bytesOf("08 FF FF FF FF FF FF FF FF FF FF 01")},
        {"type not UTF-8", bytesOf("0A 02 C3 28")},
        {"JSON text not UTF-8", bytesOf("FA 0F 03 22 FF 22")},
        {"JSON text not JSON", bytesOf("FA 0F 03") + "{a:"},
        {"JSON text is a list", bytesOf("FA 0F 02") + "[]"},
        {"JSON text is a string", bytesOf("FA 0F 04") + "\"ab\""},
        {"empty JSON text", bytesOf("FA 0F 00")},
        {"typed member cut short", bytesOf("A2 08 05 0A 02") + "c"},
    };
    for (const Case& c : cases) {
        const DecodedFrame d = decodeEnvelope(QByteArray::fromStdString(c.bytes));
        EXPECT_FALSE(d.ok()) << c.what;
        EXPECT_FALSE(d.error.isEmpty()) << c.what;
    }
}

TEST(EnvelopeDecode, DeepNestingIsBoundedByTheParsers) {
    // Unknown groups nested far beyond the parser's depth limit.
    const std::string groups = std::string(200000, '\x1B') + std::string(200000, '\x1C');
    // 1B and 1C open and close field 3 in equal numbers, so the depth alone is what gets this
    // refused.
    EXPECT_FALSE(decodeEnvelope(QByteArray::fromStdString(groups)).ok());

    // JSON text nested far beyond the JSON parser's limit.
    quenlor::WsEnvelope env;
    // The brackets balance as well: but for its depth this would be a valid object.
    env.set_jsonfallback("{\"a\":" + std::string(100000, '[') + std::string(100000, ']') + "}");
    EXPECT_FALSE(decodeEnvelope(QByteArray::fromStdString(wire(env))).ok());
}

// The fixed seed makes every run try the same 3000 inputs, so a failure can be repeated. Even
// rounds use up to 63 random bytes; odd ones overwrite three positions, possibly the same one, in
// a valid nested message.
TEST(EnvelopeDecode, RandomBytesNeverCrash) {
    QRandomGenerator rng(20261217);
    for (int i = 0; i < 3000; ++i) {
        std::string bytes;
        if (i % 2 == 0) {
            bytes.resize(rng.bounded(64));
            for (char& b : bytes) b = char(rng.bounded(256));
        } else {
            // Flip bytes of a valid envelope, keeping most of its shape.
            quenlor::WsEnvelope typed;
            typed.set_type("g");
            typed.mutable_groupevent()->mutable_groupmemberjoined()->add_newmembers()->set_userid(
                "u1");
            bytes = wire(typed);
            for (int k = 0; k < 3; ++k)
                bytes[rng.bounded(int(bytes.size()))] = char(rng.bounded(256));
        }
        const DecodedFrame d = decodeEnvelope(QByteArray::fromStdString(bytes));
        // An input may happen to decode, so only the pairing is checked: success without an error
        // text or failure with one.
        EXPECT_NE(d.ok(), d.error.size() > 0);
    }
}

TEST(BinaryJsonFallback, AcceptsOnlyUtf8JsonObjects) {
    // The receive path's second chance for binary frames that are no envelope.
    const QByteArray object = R"({"type":"new_message","data":{"content":"你好"}})";
    // The opening brace, 0x7B, reads as the start of a group for field 15 that is never closed, so
    // this text does not pass for an envelope.
    EXPECT_FALSE(decodeEnvelope(object).ok());
    const DecodedFrame d = decodeBinaryJson(object);
    ASSERT_TRUE(d.ok()) << d.error.toStdString();
    EXPECT_EQ(d.frame->value("data").toObject().value("content").toString(), u"你好");

    const QByteArray refused[] = {
        QByteArray("{\"type\":\"x\xC3\x28\"}"),  // malformed UTF-8
        QByteArray("[1,2]"),
        QByteArray("not json"),
        QByteArray(),
    };
    for (const QByteArray& bytes : refused)
        EXPECT_FALSE(decodeBinaryJson(bytes).ok()) << bytes.toStdString();
}

namespace {

// Everything written to the process's stderr while it lives.
class StderrCapture {
public:
    // Works on descriptor 2 rather than on a stream object, so it also catches output from
    // libraries. The flush comes first, so that text buffered earlier still goes to the old
    // stderr.
    StderrCapture() {
        std::fflush(stderr);
        saved_ = ::dup(2);
        file_ = std::tmpfile();
        ::dup2(::fileno(file_), 2);
    }
    ~StderrCapture() { finish(); }
    // Puts stderr back and returns the text. A null file_ marks it as done, so the destructor may
    // call it again after the test did, and it still restores stderr when the test leaves early.
    std::string finish() {
        if (!file_) return text_;
        // Flushed while descriptor 2 still points at the file, otherwise the last buffered text
        // would land on the real stderr.
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
        // Descriptor 2 shared the file's position, which stands at the end after the writes.
        std::rewind(file_);
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, file_)) > 0;) text_.append(buf, n);
        std::fclose(file_);
        file_ = nullptr;
        return text_;
    }

private:
    int saved_ = -1;
    std::FILE* file_ = nullptr;
    std::string text_;
};

}  // namespace

TEST(EnvelopeDecode, TheLibrarysComplaintsAreDebugLinesOnly) {
    const QByteArray badUtf8 = QByteArray::fromStdString(bytesOf("0A 02 C3 28"));
    // The switch outlives this test, so its value is put back at the end for the tests that
    // follow.
    const bool wasOn = debugLoggingEnabled();
    for (const bool debug : {false, true}) {
        SCOPED_TRACE(debug);
        setDebugLoggingEnabled(debug);
        StderrCapture capture;
        for (int i = 0; i < 3; ++i) EXPECT_FALSE(decodeEnvelope(badUtf8).ok());
        const std::string err = capture.finish();
        if (debug) {
            // One tagged line per bad frame, through the one log helper.
            EXPECT_NE(err.find("[Proto]"), std::string::npos) << err;
            EXPECT_NE(err.find("UTF-8"), std::string::npos) << err;
        } else {
            EXPECT_EQ(err, "");
        }
    }
    setDebugLoggingEnabled(wasOn);
}
