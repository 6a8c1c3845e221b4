#pragma once

#include <QJsonObject>
#include <QString>
#include <QWidget>

#include "contacts/friend_requests_page.h"

class QLabel;

namespace zelvora {

// Stand-ins for pages whose subsystems are not built yet. Each shows a title
// bar with a back button and the few facts it was opened with.
class PlaceholderPage : public QWidget {
    Q_OBJECT
public:
    PlaceholderPage(const QString& title, const QStringList& lines, QWidget* parent = nullptr);
    QString title() const;
    QStringList lines() const { return lines_; }

private:
    QLabel* title_;
    QStringList lines_;
};

// "新的朋友": the friend requests page of the contacts.
using contacts::FriendRequestsPage;

}  // namespace zelvora
