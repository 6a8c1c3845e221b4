// The wire schema itself: layouts that peers depend on, checked on the bytes.
#include <google/protobuf/descriptor.h>
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QRegularExpression>
#include <set>

#include "proto/field_number_map.h"
#include "quenlor/envelope.pb.h"
#include "wire_helpers.h"

using namespace zelvora;
using namespace zelvora::test;
using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::UnknownField;

namespace {

// Every message reachable from the envelope.
void collect(const Descriptor* d, std::set<const Descriptor*>& out) {
    // A failed insert means the type was already visited, which ends the walk for messages that
    // contain themselves or are shared by several parents.
    if (!out.insert(d).second) return;
    // For a map field, message_type() is the entry type protobuf generates, with fields named key
    // and value. Skipping it keeps those entries out of the count and the naming checks, but it
    // also means a message used solely as a map value is not reached through that map.
    for (int i = 0; i < d->field_count(); ++i)
        if (const Descriptor* m = d->field(i)->message_type(); m && !d->field(i)->is_map())
            collect(m, out);
}

template <typename M>
M parsed(const std::string& bytes) {
    // EXPECT is used because ASSERT cannot return from a function that yields a value. After a
    // parse failure the test is marked failed, and the caller still receives whatever was read so
    // far.
    M m;
    EXPECT_TRUE(m.ParseFromString(bytes));
    return m;
}

// Two tests depend on these values: the byte comparison with MessageSentAck, and the last test,
// which spells them out again by field number. Change a value here and the expected JSON there
// must change too.
quenlor::NewMessage fullNewMessage() {
    quenlor::NewMessage m;
    m.set_id("m1");
    m.set_conversationid("c1");
    m.set_senderid("u1");
    m.set_sendername("小明");
    m.set_senderavatar("https://a/b.png");
    m.set_contenttype(2);
    m.set_content("hello");
    // This is 2^53 - 1, the top of the range in which a double holds each integer exactly, so a
    // detour through a floating-point JSON number one step higher could already lose a digit.
    m.set_seqid(9007199254740991LL);
    m.set_isrecalled(true);
    m.add_mentions("u2");
    m.add_mentions("u3");
    m.set_createdat(1765000000123LL);
    m.set_clientmessageid("cm-1");
    m.mutable_replyto()->set_messageid("m0");
    m.mutable_replyto()->set_contenttype(1);
    m.set_senderrole(1);
    m.set_groupname("g");
    m.set_groupavatar("ga");
    return m;
}

}  // namespace

// Walks the descriptors instead of sample messages, so a field added anywhere in the tree is
// checked without being named here. The total is exact: adding or dropping a reachable message
// type must be matched by a new number.
TEST(MessageSet, SchemaShape) {
    std::set<const Descriptor*> all;
    collect(quenlor::WsEnvelope::descriptor(), all);
    EXPECT_EQ(all.size(), 179u);

    // The first character must be a lower-case letter and underscores are refused, so seqId passes
    // while seq_id and SeqId fail.
    const QRegularExpression lowerCamel(QStringLiteral("^[a-z][A-Za-z0-9]*$"));
    for (const Descriptor* d : all) {
        EXPECT_EQ(d->file()->package(), "quenlor");
        EXPECT_EQ(d->file()->syntax(), google::protobuf::FileDescriptor::SYNTAX_PROTO3);
        for (int i = 0; i < d->field_count(); ++i) {
            const FieldDescriptor* f = d->field(i);
            EXPECT_TRUE(lowerCamel.match(QString::fromStdString(f->name())).hasMatch())
                << f->full_name();
            // Protobuf derives the JSON name by dropping underscores and capitalising the letter
            // after them. A lowerCamel name comes through unchanged, so a difference here points
            // to an explicit json_name option.
            EXPECT_EQ(f->json_name(), f->name()) << f->full_name();
            // Numbers, bools and enums can be packed; strings, bytes and messages cannot, and
            // is_packable() filters those out. Proto3 packs by default, so this fails for a field
            // marked packed = false.
            if (f->is_repeated() && f->is_packable()) {
                EXPECT_TRUE(f->is_packed()) << f->full_name();
            }
        }
    }

    const Descriptor* env = quenlor::WsEnvelope::descriptor();
    const auto* payload = env->FindOneofByName("payload");
    // ASSERT, because the next line dereferences the pointer.
    ASSERT_NE(payload, nullptr);
    EXPECT_EQ(payload->field_count(), 65);
    EXPECT_EQ(env->FindFieldByNumber(1)->name(), "type");
    EXPECT_EQ(env->FindFieldByNumber(2)->name(), "requestId");
    EXPECT_EQ(env->FindFieldByNumber(255)->name(), "jsonFallback");
    // Being inside the oneof makes the fallback exclusive: setting it clears a typed payload, and
    // the other way round.
    EXPECT_EQ(env->FindFieldByNumber(255)->containing_oneof(), payload);
    EXPECT_EQ(env->FindFieldByNumber(64)->message_type()->name(), "GroupReadUpdate");
    EXPECT_EQ(env->FindFieldByNumber(200)->name(), "errorMessage");

    EXPECT_EQ(quenlor::CallType_Name(quenlor::CALL_TYPE_AUDIO), "CALL_TYPE_AUDIO");
    EXPECT_EQ(int(quenlor::CALL_TYPE_VIDEO), 1);
}

// Treats the two types as interchangeable on the wire. A message is written as one, read as the
// other and written back, and the bytes must survive the round trip.
TEST(MessageSet, NewMessageAndSentAckShareTheirBytes) {
    const quenlor::NewMessage m = fullNewMessage();
    const auto ack = parsed<quenlor::MessageSentAck>(wire(m));
    EXPECT_EQ(fieldNumberMap(ack), fieldNumberMap(m));
    // Parsing succeeds even when a field number is unknown or has another wire type; such data
    // just lands in the unknown fields. An empty set is what proves that MessageSentAck declares
    // each field that was sent.
    EXPECT_TRUE(ack.GetReflection()->GetUnknownFields(ack).empty());
    const auto back = parsed<quenlor::NewMessage>(wire(ack));
    EXPECT_EQ(wire(back), wire(m));
    EXPECT_EQ(back.seqid(), 9007199254740991LL);

    // A submessage has presence of its own, so a message without a reply must not come back with
    // an empty one.
    quenlor::NewMessage plain;
    plain.set_id("m2");
    EXPECT_FALSE(parsed<quenlor::NewMessage>(wire(plain)).has_replyto());
}

TEST(MessageSet, SixtyFourBitFieldsKeepTheirRange) {
    quenlor::IncomingCall call;
    // 2147483647 is the largest signed 32-bit value, while the 3000000000 below lies beyond it and
    // would turn negative if cut to 32 bits. The expected map shows the difference in form as
    // well: field 1 is a JSON number, field 7 a string.
    call.set_roomid(2147483647);
    call.set_sdkappid(3000000000LL);
    call.set_calltype(quenlor::CALL_TYPE_VIDEO);
    const auto back = parsed<quenlor::IncomingCall>(wire(call));
    EXPECT_EQ(back.sdkappid(), 3000000000LL);
    EXPECT_EQ(back.roomid(), 2147483647);
    EXPECT_EQ(fieldNumberMap(back),
              QJsonDocument::fromJson(R"({"1":2147483647,"2":1,"7":"3000000000"})").object());

    quenlor::MessageAck ack;
    ack.set_seqid(-1);  // signed varint: ten bytes, read back as -1
    EXPECT_EQ(parsed<quenlor::MessageAck>(wire(ack)).seqid(), -1);
    // One tag byte for field 1 plus ten for the value: -1 is sign-extended to 64 one-bits, and at
    // seven bits per byte that takes ten. A zigzag type such as sint64 would need two bytes in
    // all, so the size also pins the declared type.
    EXPECT_EQ(wire(ack).size(), 11u);
    EXPECT_EQ(fieldNumberMap(ack).value("1").toString(), "-1");
}

// Protobuf readers must accept both encodings of a repeated number, whichever one the schema
// writes. The first half pins what is sent, the second feeds in the other form.
TEST(MessageSet, MentionedSeqIdsPackedAndUnpacked) {
    quenlor::ConversationDto c;
    c.add_mentionedseqids(1);
    c.add_mentionedseqids(300);
    c.add_mentionedseqids(9007199254740991LL);
    // Field 25, wire type 2, one block of three varints.
    const std::string packed = wire(c);
    // The tag is 25 * 8 + 2 = 202, which as a varint is CA 01. The length 0B is 11: one byte for
    // 1, two for 300 and eight for the 53-bit number.
    EXPECT_EQ(hexOf(packed.substr(0, 3)), "CA 01 0B");
    EXPECT_EQ(rawFields(packed)->field_count(), 1);

    // The same numbers as three separate field-25 varints.
    const std::string unpacked = bytesOf("C8 01 01 C8 01 AC 02 C8 01 FF FF FF FF FF FF FF 0F");
    // Here the tag is 25 * 8 + 0 = 200, or C8 01, repeated before each value. AC 02 reads as 44 +
    // 2 * 128 = 300.
    const auto back = parsed<quenlor::ConversationDto>(unpacked);
    // Stops the test before the indexed reads below if a value went missing.
    ASSERT_EQ(back.mentionedseqids_size(), 3);
    EXPECT_EQ(back.mentionedseqids(1), 300);
    EXPECT_EQ(back.mentionedseqids(2), 9007199254740991LL);
    EXPECT_EQ(fieldNumberMap(back).value("25").toArray(),
              (QJsonArray{"1", "300", "9007199254740991"}));
}

// A member chosen without content must still be told apart from no member at all. It costs two
// bytes, a tag and a zero length: 2A is 5 * 8 + 2, so field 5 with length 00.
TEST(MessageSet, EmptyOneofMembersStillTravel) {
    struct Case {
        std::string bytes;
        const char* hex;
    };
    quenlor::GroupOperationResult quit;
    // Calling the mutable accessor is enough to select the member; nothing has to be set inside
    // it.
    quit.mutable_groupquitsuccess();
    quenlor::SessionOperation sessions;
    sessions.mutable_getsessions();
    quenlor::GroupSettingsUpdatedEvent settings;
    settings.mutable_adminids();
    const Case cases[] = {
        {wire(quit), "2A 00"},
        {wire(sessions), "0A 00"},
        {wire(settings), "1A 00"},
    };
    for (const Case& c : cases) EXPECT_EQ(hexOf(c.bytes), c.hex);

    EXPECT_EQ(parsed<quenlor::GroupOperationResult>(wire(quit)).result_case(),
              quenlor::GroupOperationResult::kGroupQuitSuccess);
    EXPECT_TRUE(parsed<quenlor::SessionOperation>(wire(sessions)).has_getsessions());
    EXPECT_TRUE(parsed<quenlor::GroupSettingsUpdatedEvent>(wire(settings)).has_adminids());
    // The counterpart to the line above: from no bytes at all the member reads as absent, so
    // receivers can distinguish "present but empty" from "not sent".
    EXPECT_FALSE(parsed<quenlor::GroupSettingsUpdatedEvent>("").has_adminids());
}

TEST(MessageSet, EmptyMessagesSerialiseToNothing) {
    quenlor::ConversationListResponse list;
    // Setting a plain proto3 field to its default is the same as not setting it. A receiver cannot
    // tell an explicit false from a missing value, and the list serialises to zero bytes.
    list.set_hasmore(false);
    quenlor::ErrorMessage error;
    quenlor::Notification note;
    note.set_id("n1");
    const std::string expectedEmpty[] = {
        wire(list),  wire(quenlor::GroupMembersResponse{}), wire(quenlor::GroupOperation{}),
        wire(error), wire(quenlor::WalletRedPacketInfo{}),
    };
    for (const std::string& bytes : expectedEmpty) EXPECT_EQ(hexOf(bytes), "");
    EXPECT_EQ(rawFields(wire(note))->field_count(), 1);  // no field 7 for an empty extra

    (*error.mutable_details())["k"] = "";
    // A map entry is written because its key exists, even though the value is empty, so field 3
    // appears where the untouched error above produced nothing.
    EXPECT_EQ(rawFields(wire(error))->field(0).number(), 3);
}

// Joining two serialised messages is protobuf's way of merging them. The parser meets groupkick
// first, then groupquit, which clears the earlier member, so a doubled operation resolves to the
// later one.
TEST(MessageSet, LastOneofMemberWins) {
    quenlor::GroupOperation kick;
    kick.mutable_groupkick()->set_targetid("u1");
    quenlor::GroupOperation quitOp;
    quitOp.mutable_groupquit()->set_conversationid("g1");
    const auto op = parsed<quenlor::GroupOperation>(wire(kick) + wire(quitOp));
    EXPECT_EQ(op.operation_case(), quenlor::GroupOperation::kGroupQuit);
    EXPECT_FALSE(op.has_groupkick());
}

TEST(MessageSet, SimilarMessagesKeepTheirOwnOrder) {
    // Same layout: conversation id, then the bool as field 2.
    quenlor::GroupSetSearchableRequest searchable;
    searchable.set_conversationid("g");
    searchable.set_value(true);
    quenlor::GroupSetHistoryVisibleRequest visible;
    visible.set_conversationid("g");
    visible.set_value(true);
    // The bytes carry no type name, so nothing in them tells these two requests apart. The
    // enclosing field number has to do that.
    EXPECT_EQ(wire(searchable), wire(visible));

    // The group event puts the conversation first, the chat notice the message.
    quenlor::MessagePinned pinned;
    pinned.set_messageid("m");
    pinned.set_conversationid("c");
    // Both layouts hold two strings in fields 1 and 2, so reading one as the other parses without
    // complaint and swaps the ids: "m" was written as the message and comes back as the
    // conversation. The types must not be exchanged.
    const auto event = parsed<quenlor::MessagePinnedEvent>(wire(pinned));
    EXPECT_EQ(event.conversationid(), "m");
    EXPECT_EQ(event.messageid(), "c");
}

TEST(MessageSet, CallTypeDefaultIsLeftOut) {
    quenlor::CallInvite invite;
    invite.set_targetuserid("u");
    // 0A is field 1 with a length, 01 the length and 75 the letter u. With video chosen, 10 01
    // follows: field 2 as a varint with value 1.
    EXPECT_EQ(hexOf(wire(invite)), "0A 01 75");
    invite.set_calltype(quenlor::CALL_TYPE_VIDEO);
    EXPECT_EQ(hexOf(wire(invite)), "0A 01 75 10 01");
}

TEST(MessageSet, MoneyTravelsAsTextAndClaimsKeepOrder) {
    quenlor::WalletRedPacketInfo info;
    // Amounts are strings, so "0.005" keeps its exact digits with no binary rounding on the way.
    info.set_totalamount("0.01");
    for (const char* who : {"u1", "u2"}) {
        auto* r = info.add_claimedby();
        r->set_userid(who);
        r->set_amount("0.005");
    }
    const auto back = parsed<quenlor::WalletRedPacketInfo>(wire(info));
    EXPECT_EQ(back.totalamount(), "0.01");
    const auto raw = rawFields(wire(info));
    // One record for the total, field 5, and one for each claim, field 9. Repeated messages are
    // never packed, and their order on the wire is the order in which they were added.
    ASSERT_EQ(raw->field_count(), 3);
    EXPECT_EQ(raw->field(1).number(), 9);
    EXPECT_EQ(raw->field(2).number(), 9);
    EXPECT_EQ(back.claimedby(0).userid(), "u1");
    EXPECT_EQ(back.claimedby(1).userid(), "u2");
    EXPECT_EQ(fieldNumberMap(back).value("5").toString(), "0.01");
}

TEST(MessageSet, MapEntriesUseKeyOneValueTwo) {
    quenlor::GroupReadUpdate g;
    (*g.mutable_readmap())["u1"] = 5;
    (*g.mutable_readmap())["u2"] = 7;
    const auto raw = rawFields(wire(g));
    ASSERT_EQ(raw->field_count(), 2);
    // Protobuf promises no order for map entries on the wire, so they are compared as a set.
    std::set<std::pair<std::string, uint64_t>> entries;
    for (int i = 0; i < raw->field_count(); ++i) {
        const UnknownField& f = raw->field(i);
        EXPECT_EQ(f.number(), 2);
        ASSERT_EQ(f.type(), UnknownField::TYPE_LENGTH_DELIMITED);
        // Each entry is itself a small message, so its bytes are parsed a second time to see the
        // key as field 1 and the value as field 2.
        const auto entry = rawFields(f.length_delimited());
        ASSERT_EQ(entry->field_count(), 2);
        EXPECT_EQ(entry->field(0).number(), 1);
        EXPECT_EQ(entry->field(1).number(), 2);
        entries.emplace(entry->field(0).length_delimited(), entry->field(1).varint());
    }
    EXPECT_EQ(entries, (std::set<std::pair<std::string, uint64_t>>{{"u1", 5}, {"u2", 7}}));
}

TEST(FieldNumberMap, NestedRepeatedAndDefaultsLeftOut) {
    quenlor::WsEnvelope env;
    env.set_type("sync_response");
    auto* sync = env.mutable_syncresponse();
    sync->set_conversationid("c1");
    *sync->add_messages() = fullNewMessage();
    auto* second = sync->add_messages();
    second->set_id("m2");
    second->set_isrecalled(false);  // default: left out
    second->set_contenttype(0);     // default: left out

    // The object is keyed by field number at each level: the sync payload sits under "56" and its
    // messages under "2". The 64-bit values, such as seqId under "8", come out as strings, the
    // smaller ones, such as contentType under "6", as plain numbers.
    const QJsonObject map = fieldNumberMap(env);
    const QJsonObject expected = QJsonDocument::fromJson(R"({
        "1": "sync_response",
        "56": {"1": "c1", "2": [
            {"1": "m1", "2": "c1", "3": "u1", "4": "小明", "5": "https://a/b.png", "6": 2,
             "7": "hello", "8": "9007199254740991", "9": true, "10": ["u2", "u3"],
             "11": "1765000000123", "12": "cm-1", "13": {"1": "m0", "5": 1}, "14": 1,
             "15": "g", "16": "ga"},
            {"1": "m2"}]}})")
                                     .object();
    EXPECT_EQ(map, expected) << jsonText(map);
}
