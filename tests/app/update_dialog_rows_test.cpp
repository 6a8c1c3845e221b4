// The update dialog's version row and default sentence.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTextDocument>

#include "app/update_dialog.h"

using namespace zelvora;

namespace {

// The label's text is rich text, so it goes through a QTextDocument to compare only what is seen.
// toPlainText() also turns non-breaking spaces into plain ones, which is how two spaces can stand
// before "(37)".
QString plainOf(const QLabel* label) {
    QTextDocument doc;
    doc.setHtml(label->text());
    return doc.toPlainText();
}

TEST(UpdateDialogRows, VersionRowOnlyWithAVersionAndTheBuildBesideIt) {
    struct Case {
        std::optional<QString> version;
        std::optional<qint64> build;
        const char* row;  // nullptr: no row
    };
    const Case cases[] = {
        {QStringLiteral("2.1.0"), 37, "v2.1.0  (37)"},
        {QStringLiteral("2.1.0"), std::nullopt, "v2.1.0"},
        {std::nullopt, 37, nullptr},
    };
    for (const Case& c : cases) {
        app::UpdateInfo info;
        info.hasUpdate = true;
        info.latestVersion = c.version;
        info.buildNumber = c.build;
        app::UpdateDialog dialog(info);
        // A build number alone makes no row: the third case has build 37 but no version, and the
        // label itself is null, not empty.
        if (!c.row) {
            EXPECT_EQ(dialog.versionLabel(), nullptr);
            continue;
        }
        ASSERT_NE(dialog.versionLabel(), nullptr);
        EXPECT_EQ(plainOf(dialog.versionLabel()), QString::fromUtf8(c.row));
        // Without notes the default sentence, and "稍后再说" beside "立即更新".
        EXPECT_EQ(dialog.notesLabel()->text(), "新版本已发布，建议更新以获得更好的体验。");
        ASSERT_NE(dialog.laterButton(), nullptr);
        // Nothing in info marks the update as forced, so the later button must exist and the
        // forced label must not.
        EXPECT_EQ(dialog.forcedLabel(), nullptr);
    }
}

}  // namespace
