// The discover tab's rows grow with the text step and lay out again at once.

#include <gtest/gtest.h>

#include <QTest>

#include "moments/discover_page.h"
#include "support/async.h"
#include "ui/font_scale_settings.h"

namespace zelvora::test {
namespace {

// Shows a real discover page, records the height of its three rows at text scale 1.0, raises the
// scale to 1.5 and waits for the rows to grow, then lowers it and waits for the old heights. The
// scale sits in a process-wide singleton, so a guard object puts it back to 1.0 when the test
// leaves its scope, even through a failed ASSERT.
struct ScaleReset {
    ~ScaleReset() { FontScaleSettings::instance().setValue(1.0); }
};

TEST(DiscoverTextScale, RowsGrowWithTheTextStep) {
    ScaleReset reset;
    moments::DiscoverPage discover;
    discover.resize(400, 700);
    discover.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&discover));
    pump(50);
    const QList<moments::DiscoverEntryTile*> tiles{discover.momentsTile(), discover.filesTile(),
                                                   discover.meetingTile()};
    QList<int> standard;
    for (auto* tile : tiles) standard.append(tile->height());
    FontScaleSettings::instance().setValue(1.5);  // 超大
    for (int i = 0; i < tiles.size(); ++i) {
        SCOPED_TRACE(tiles[i]->title().toStdString());
        // Polls because the new layout arrives through the event loop. The bound forgives one
        // pixel of rounding: a 57 px row must reach qRound(85.5) - 1 = 85 px.
        ASSERT_TRUE(
            waitUntil([&] { return tiles[i]->height() >= qRound(standard[i] * 1.5) - 1; }, 5000))
            << "the row kept " << tiles[i]->height() << " px";
    }
    FontScaleSettings::instance().setValue(1.0);
    for (int i = 0; i < tiles.size(); ++i)
        ASSERT_TRUE(waitUntil([&] { return tiles[i]->height() == standard[i]; }, 5000))
            << "the row did not shrink back";
}

}  // namespace
}  // namespace zelvora::test
