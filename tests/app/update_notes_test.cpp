// The update dialog's release notes read as the design sets them: size 14
// with lines 1.5 apart, in their grey box.
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>

#include "app/update_dialog.h"
#include "ui/tokens.h"
#include "ui/widgets/spaced_label.h"

using namespace zelvora;

namespace {

// Rows of the image where dark ink starts a line of text, top to bottom.
QList<int> lineTops(const QImage& img) {
    QList<int> tops;
    bool inInk = false;
    for (int y = 0; y < img.height(); ++y) {
        bool ink = false;
        for (int x = 0; x < img.width() && !ink; ++x) ink = qGray(img.pixel(x, y)) < 110;
        if (ink && !inInk) tops.append(y);
        inInk = ink;
    }
    return tops;
}

}  // namespace

TEST(UpdateNotes, LinesAreOneAndAHalfTheirSizeApart) {
    ScreenScale::instance().setDesignSize({1200, 800});
    ScreenScale::instance().setWindowSize({1200, 800});
    app::UpdateInfo info;
    info.hasUpdate = true;
    info.latestVersion = QStringLiteral("2.0.0");
    info.releaseNotes = QStringLiteral("国国国国国\n国国国国国\n国国国国国");
    app::UpdateDialog dialog(info);
    dialog.resize(dialog.sizeHint());
    dialog.show();
    auto* notes = qobject_cast<ui::SpacedLabel*>(dialog.notesLabel());
    ASSERT_NE(notes, nullptr);
    EXPECT_EQ(notes->text(), *info.releaseNotes);  // plain, as the server sent it
    EXPECT_DOUBLE_EQ(notes->lineHeight(), 1.5);
    const int px = notes->font().pixelSize();
    EXPECT_EQ(px, qRound(TextStyle{14}.pixelSize()));
    // Three lines, each 1.5 × the size below the last, all inside the label.
    EXPECT_GE(notes->height(), notes->heightForWidth(notes->width()));
    const QList<int> tops = lineTops(notes->grab().toImage());
    ASSERT_EQ(tops.size(), 3) << testing::PrintToString(tops);
    EXPECT_NEAR(tops[1] - tops[0], px * 1.5, 1.0);
    EXPECT_NEAR(tops[2] - tops[1], px * 1.5, 1.0);
}
