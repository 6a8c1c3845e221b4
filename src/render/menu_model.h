#pragma once

#include <QColor>
#include <QJsonObject>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <optional>

namespace zelvora::render {

// One row of the message action menu.
struct MenuItem {
    QString label;
    bool enabled = true;
    QColor color;  // invalid: the theme's text colour
    bool dividerBefore = false;
    bool operator==(const MenuItem&) const = default;
};

struct MenuFacts {
    QJsonObject message;
    bool isMe = false;
    bool canPin = false;
    QSet<QString> pinnedMessageIds;
    QString messageId;
    bool hasTranscript = false;  // the transcript store has text for the message
    bool busy = false;           // speech-to-text is running
};

// The items that apply, top to bottom. "删除" of a message still waiting for
// the server (and not failed) is shown disabled: removing it locally while
// the server may still store it would lose track of a sent message.
[[nodiscard]] QList<MenuItem> messageMenuItems(const MenuFacts& facts);

// Which delete dialog "删除" opens.
enum class DeleteKind { forMe, removeLocal, unavailable };
[[nodiscard]] DeleteKind deleteKindOf(const QJsonObject& message);

// Where the card goes.
struct PlacementInput {
    QSizeF window;
    double safeTop = 0;
    double safeBottom = 0;
    QRectF bubble;  // window coordinates
    bool isMe = false;
    bool wide = false;
    std::optional<QPointF> pointer;  // a secondary click's window position
    // The card's height with every item shown (0: not known). A card that
    // fits the window opens where it is seen whole.
    double cardHeight = 0;
};
struct CardPlacement {
    bool above = false;
    double top = 0;
    double maxHeight = 0;
    std::optional<double> left;
    std::optional<double> right;  // the card's right edge, when no left is set
    bool operator==(const CardPlacement&) const = default;
};
[[nodiscard]] CardPlacement placeMessageMenu(const PlacementInput& in);

constexpr double kMenuCardWidth = 200;

}  // namespace zelvora::render
