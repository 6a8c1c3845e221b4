#pragma once

#include <QObject>
#include <QSharedPointer>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

namespace zelvora::messaging {

// The open conversation's map (the chat route's arguments: the conversation
// row's camelCase keys and their snake_case twins, "name", "avatar", ...),
// one object shared by the chat page, its header, the settings page and the
// history clear, which all read and write it and hear each other's writes.
class ChatConversation : public QObject {
    Q_OBJECT
public:
    explicit ChatConversation(QVariantMap values = {}, QObject* parent = nullptr);

    [[nodiscard]] static QSharedPointer<ChatConversation> create(QVariantMap values) {
        return QSharedPointer<ChatConversation>::create(std::move(values));
    }

    [[nodiscard]] const QVariantMap& values() const { return values_; }
    [[nodiscard]] QVariant value(const QString& key) const { return values_.value(key); }
    [[nodiscard]] bool contains(const QString& key) const { return values_.contains(key); }
    // The value as text: text as it is, whole numbers without a fraction; a
    // null QString for an absent key, null and other kinds.
    [[nodiscard]] QString text(const QString& key) const;

    // Writes the keys whose value differs; one `changed` for all of them.
    // Returns the keys written.
    QStringList update(const QVariantMap& values);
    bool setValue(const QString& key, const QVariant& value);
    void remove(const QString& key);

Q_SIGNALS:
    void changed(const QStringList& keys);

private:
    QVariantMap values_;
};

// A map value as text, as ChatConversation::text reads it.
[[nodiscard]] QString variantText(const QVariant& value);

}  // namespace zelvora::messaging
