#pragma once

#include <QRectF>
#include <optional>

#include "ui/widgets/shimmer.h"

namespace zelvora::chat {

// What the message list shows until the conversation's first load is done:
// six shimmering placeholder bubbles laid out from the bottom up like the
// list, every third one (from the bottom) an own message on the right.
class MessageListSkeleton : public ui::ShimmerWidget {
    Q_OBJECT
public:
    static constexpr int kRows = 6;
    // Bubble widths in design units, row 0 (the bottom) first.
    static constexpr int kWidths[kRows] = {140, 200, 100, 180, 120, 160};

    struct RowShape {
        bool own = false;
        std::optional<QRectF> avatar;
        QRectF bubble;
    };

    explicit MessageListSkeleton(QWidget* parent = nullptr);

    // Row i counted from 0 at the bottom, in widget coordinates.
    [[nodiscard]] RowShape rowShape(int i) const;

protected:
    void paintEvent(QPaintEvent* e) override;
};

}  // namespace zelvora::chat
