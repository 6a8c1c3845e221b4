#pragma once

namespace zelvora::render {

// The integer "contentType" of a message record. 7 and 9 carry no kind;
// they and every number missing here are unlisted and read as text.
namespace ContentType {
constexpr int text = 0;
constexpr int image = 1;
constexpr int voice = 2;
constexpr int video = 3;
constexpr int file = 4;
constexpr int callRecord = 5;
constexpr int systemNotice = 6;
constexpr int sticker = 8;
constexpr int transfer = 10;
constexpr int redPacket = 11;
constexpr int walletNotice = 12;
constexpr int personalCard = 13;
constexpr int groupCard = 14;
constexpr int mergedForward = 15;
constexpr int meeting = 16;
constexpr int markdown = 17;
}  // namespace ContentType

// Whether `type` has a kind of its own (0..6, 8, 10..17).
[[nodiscard]] constexpr bool isListedContentType(int type) {
    return (type >= 0 && type <= 17) && type != 7 && type != 9;
}

// The placeholder sequence number of a message the server has not confirmed.
constexpr long long kPlaceholderSeqId = 9007199254740991LL;

}  // namespace zelvora::render
