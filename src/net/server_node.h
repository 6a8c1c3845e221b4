#pragma once

#include <QJsonObject>
#include <QString>

namespace zelvora {

// One server node of the node file; absent fields are empty texts.
struct ServerNode {
    QString id;
    QString name;
    QString appServerUrl;
    QString websocketUrl;
    QString baseUrl;
    QString speedTestUrl;

    static ServerNode fromJson(const QJsonObject& o);
    QJsonObject toJson() const;
    bool operator==(const ServerNode&) const = default;
};

// The China-region switch; nothing sets it, so the "international" group is
// preferred and uploads take the object-storage roads.
class RegionConfig {
public:
    static RegionConfig& instance();
    bool isChinaRegion() const { return china_; }
    void setChinaRegion(bool china) { china_ = china; }

private:
    bool china_ = false;
};

}  // namespace zelvora
