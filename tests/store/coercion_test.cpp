// Value coercion shared by every row mapper.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

#include "store/value_coercion.h"

using namespace zelvora::store;

namespace {

TEST(StoreCoercion, ToIntOr) {
    struct Case {
        QVariant value;
        qint64 def;
        qint64 expected;
    };
    const QList<Case> cases = {
        {QString("12"), 0, 12},
        {QString("12.0"), 7, 7},
        {QString("abc"), 7, 7},
        {QString(" 12 "), 7, 12},
        {QString("-4"), 0, -4},
        {12.9, 0, 12},
        {-12.9, 0, -12},
        {1e300, 3, 3},
        {QVariant(), 5, 5},
        {QVariant(QMetaType::fromType<qlonglong>()), 5, 5},
        {true, 5, 5},
        {qint64(9'007'199'254'740'993), 0, 9'007'199'254'740'993},
        {QJsonValue(42), 0, 42},
        {QVariantList{1}, 6, 6},
    };
    for (const Case& c : cases)
        EXPECT_EQ(toIntOr(c.value, c.def), c.expected) << c.value.toString().toStdString();
}

TEST(StoreCoercion, TextAndBooleans) {
    EXPECT_FALSE(toStringOrEmpty(QVariant()).isNull());
    EXPECT_EQ(toStringOrEmpty(QVariant()), "");
    EXPECT_EQ(toStringOrEmpty(42), "42");
    EXPECT_EQ(toStringOrEmpty(42.0), "42");
    EXPECT_EQ(toStringOrEmpty(QString("x")), "x");

    struct Case {
        QVariant value;
        int expected;
    };
    const QList<Case> cases = {{true, 1},
                               {false, 0},
                               {1, 1},
                               {-3, 1},
                               {0, 0},
                               {1.0, 1},
                               {0.5, 0},
                               {QString("true"), 0},
                               {QString("1"), 0},
                               {QVariant(), 0}};
    for (const Case& c : cases)
        EXPECT_EQ(toBoolColumn(c.value), c.expected) << c.value.toString().toStdString();
}

TEST(StoreCoercion, ScalarText) {
    struct Case {
        QJsonValue value;
        QString expected;
    };
    const QList<Case> cases = {{QJsonValue(QString("abc")), "abc"},
                               {QJsonValue(42), "42"},
                               {QJsonValue(-7.0), "-7"},
                               {QJsonValue(9'007'199'254'740'992.0), "9007199254740992"},
                               {QJsonValue(3.5), "3.5"},
                               {QJsonValue(1e300), "1e+300"},
                               {QJsonValue(true), "true"},
                               {QJsonValue(false), "false"}};
    for (const Case& c : cases)
        EXPECT_EQ(scalarText(c.value), c.expected) << c.expected.toStdString();
    for (const QJsonValue& v : {QJsonValue(), QJsonValue(QJsonValue::Undefined),
                                QJsonValue(QJsonObject()), QJsonValue(QJsonArray())})
        EXPECT_TRUE(scalarText(v).isNull());
}

}  // namespace
