#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace zelvora::messaging {

// The JSON text of a message content object, written key by key in the
// order given. Picture and video sizes are floating-point numbers on the
// wire ("1920.0"), which QJsonDocument would write as integers.
class ContentJson {
public:
    ContentJson& text(const QString& key, const QString& value);
    ContentJson& real(const QString& key, double value);
    ContentJson& integer(const QString& key, qint64 value);
    ContentJson& value(const QString& key, const QJsonValue& value);
    [[nodiscard]] QString str() const { return QLatin1Char('{') + body_ + QLatin1Char('}'); }

    // `object` again, "url" first; "width" and "height" stay floating-point
    // when `realSizes`.
    [[nodiscard]] static QString reencode(const QJsonObject& object, bool realSizes);

private:
    void key(const QString& key);
    QString body_;
};

// A JSON object text, or nullopt-like empty object with ok = false.
[[nodiscard]] QJsonObject parseObject(const QString& text, bool* ok);

}  // namespace zelvora::messaging
