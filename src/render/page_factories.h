#pragma once

#include <QJsonObject>
#include <QString>
#include <functional>

#include "render/media_item.h"

class QWidget;

namespace zelvora::render {

// Pages the bubbles open but other subsystems own. The app registers them at
// start-up (like the home shell's chat page factory), so render/ includes
// neither contacts/ nor app/. An unregistered page is simply not opened.
struct PageFactories {
    // A user's home page by id.
    std::function<QWidget*(const QString& userId)> userHome;
    // The card view of a personal or group card's content map.
    std::function<QWidget*(const QJsonObject& card)> profileCard;
    // The "me" page.
    std::function<QWidget*()> meTab;
    // The picture and video viewer at `index` of `items`.
    std::function<QWidget*(const MediaList& items, int index)> imageViewer;
};

const PageFactories& pageFactories();
void setPageFactories(PageFactories factories);

}  // namespace zelvora::render
