#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace zelvora::sync {
class SyncService;
}

namespace zelvora::groups {

// "入群申请": the pending requests to join one group, each approved or
// rejected with one tap; the list is asked for again after every decision.
class JoinRequestsPage : public QWidget {
    Q_OBJECT
public:
    JoinRequestsPage(sync::SyncService& sync, const QString& conversationId,
                     QWidget* parent = nullptr);

    [[nodiscard]] const QJsonArray& requests() const { return requests_; }
    [[nodiscard]] QLabel* emptyLabel() const { return empty_; }
    // The card of the request at `index`.
    [[nodiscard]] QWidget* card(int index) const;

    void approve(const QString& requestId);
    void reject(const QString& requestId);
    void onGroupEvent(const QJsonObject& frame);

private:
    void askAgain();
    void render();

    QPointer<sync::SyncService> sync_;
    QString conversationId_;
    QJsonArray requests_;
    QWidget* listBody_ = nullptr;
    QVBoxLayout* cards_ = nullptr;
    QWidget* scroll_ = nullptr;
    QLabel* empty_ = nullptr;
};

}  // namespace zelvora::groups
