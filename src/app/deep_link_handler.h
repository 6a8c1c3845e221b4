#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <functional>

namespace zelvora {

class ApiClient;
class DeepLinkSource;
class NavigatorKey;
class PushBindingService;

// What a link does: a "binding_uid" parameter activates a push binding; a
// user invitation ("zelvora://invite?=<id>" or "http(s)://…/invite?=<id>")
// opens that user's profile; a group invitation ("…invitegroup?=<id>")
// opens the group invitation page.
class DeepLinkHandler : public QObject {
    Q_OBJECT
public:
    // `api` and `bindings` null: the process-wide ones.
    explicit DeepLinkHandler(NavigatorKey& key, ApiClient* api = nullptr,
                             PushBindingService* bindings = nullptr, QObject* parent = nullptr);
    ~DeepLinkHandler() override;

    // The initial link first, then every link the source hands over.
    QCoro::Task<void> initDeepLinks(DeepLinkSource& source);
    void handleDeepLink(const QString& link);
    QCoro::Task<void> openUserProfile(QString userId);

    // Runs when a link arrives while the program runs (start-up raises the window).
    void setWindowActivator(std::function<void()> activate) { activate_ = std::move(activate); }

Q_SIGNALS:
    // A link went through handleDeepLink (for diagnostics and benchmarks).
    void linkHandled(const QString& link);
    // openUserProfile ended; `opened` tells whether a profile page was pushed.
    void profileLookupFinished(const QString& userId, bool opened);

private:
    NavigatorKey& key_;
    ApiClient* api_;
    PushBindingService* bindings_;
    std::function<void()> activate_;
};

}  // namespace zelvora
