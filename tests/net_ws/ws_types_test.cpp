/*
 * Checks that enumText gives the type-qualified form such as WsProtocol.json, that enumName gives
 * the bare value, and that json and disconnected hold position 0 in their enums.
 */
#include "net/ws_types.h"

#include <gtest/gtest.h>

#include "platform/enum_text.h"

using namespace zelvora;

TEST(WsTypesTest, TextFormsAndPositions) {
    EXPECT_EQ(enumText(WsProtocol::json), QStringLiteral("WsProtocol.json"));
    EXPECT_EQ(enumPosition(WsProtocol::json), 0);
    EXPECT_EQ(enumText(WsProtocol::protobuf), QStringLiteral("WsProtocol.protobuf"));
    EXPECT_EQ(enumText(WsStatus::disconnected), QStringLiteral("WsStatus.disconnected"));
    EXPECT_EQ(enumPosition(WsStatus::disconnected), 0);
    EXPECT_EQ(enumName(WsStatus::connected), QStringLiteral("connected"));
}
