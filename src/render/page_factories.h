#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QString>
#include <functional>
#include <optional>

#include "render/media_item.h"

class QWidget;

namespace zelvora::render {

// Pages the bubbles open but other subsystems own. The app registers them at
// start-up (like the home shell's chat page factory), so render/ includes
// neither contacts/ nor app/. Callers reach an entry through installedPage().
struct PageFactories {
    // A user's home page by id.
    std::function<QWidget*(const QString& userId)> userHome;
    // The card view of a personal or group card's content map.
    std::function<QWidget*(const QJsonObject& card)> profileCard;
    // The "me" page.
    std::function<QWidget*()> meTab;
    // The picture and video viewer at `index` of `items`.
    std::function<QWidget*(const MediaList& items, int index)> imageViewer;
    // Opens the transaction detail of a deposit (kind 0) or withdrawal
    // (kind 1) wallet notice and presents it itself (detail pane when wide,
    // pushed on the nearest navigator otherwise). `content` is the notice's
    // content JSON text (its "txHash", "address" and "time" are read);
    // `amount` is the notice's amount as text, "0" when it had none.
    std::function<void(QWidget* context, const QString& content, int kind, const QString& amount)>
        transactionDetail;
    // Lets the user pick one of the stored conversations (the forward
    // picker, pushed with a slide); completes with a copy of its map, or
    // nothing when the user went back.
    std::function<QCoro::Task<std::optional<QJsonObject>>(QWidget* context)> conversationPicker;
};

const PageFactories& pageFactories();
void setPageFactories(PageFactories factories);

void reportMissingPageFactory(const char* name, QWidget* context);

// The entry `entry` (named `name`) of pageFactories(). One nothing installed
// is a wiring fault, reported through ui::missingPageLink over `context`; the
// empty function comes back and the caller opens nothing.
template <typename Factory>
const Factory& installedPage(Factory PageFactories::*entry, const char* name,
                             QWidget* context = nullptr) {
    const Factory& factory = pageFactories().*entry;
    if (!factory) reportMissingPageFactory(name, context);
    return factory;
}

}  // namespace zelvora::render
