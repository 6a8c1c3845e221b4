#pragma once

// Small helpers for looking at protobuf wire bytes in tests.

#include <google/protobuf/message.h>
#include <google/protobuf/unknown_field_set.h>

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <memory>
#include <string>

namespace zelvora::test {

inline std::string hexOf(const std::string& bytes) {
    return QByteArray::fromStdString(bytes).toHex(' ').toUpper().toStdString();
}

inline std::string bytesOf(const char* hex) {
    return QByteArray::fromHex(QByteArray(hex)).toStdString();
}

inline std::string wire(const google::protobuf::Message& m) {
    return m.SerializeAsString();
}

// The raw fields of some bytes, independent of any schema.
inline std::unique_ptr<google::protobuf::UnknownFieldSet> rawFields(const std::string& bytes) {
    auto set = std::make_unique<google::protobuf::UnknownFieldSet>();
    set->ParseFromString(bytes);
    return set;
}

inline std::string jsonText(const QJsonObject& o) {
    return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
}

}  // namespace zelvora::test
