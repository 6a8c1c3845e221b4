#pragma once

#include <QList>
#include <QString>
#include <functional>

#include "groups/group_values.h"
#include "ui/alert_dialog.h"

class QLabel;
class QLineEdit;
class QWidget;

namespace zelvora::groups {

// Longest texts of the group text dialog, in code points.
inline constexpr int kGroupNameMaxChars = 30;
inline constexpr int kGroupRemarkMaxChars = 20;
inline constexpr int kGroupNicknameMaxChars = 20;

// The one-field dialog of the group settings page: the title, the field and
// "取消" / "确定".
class GroupTextInputDialog : public ui::AlertCard {
    Q_OBJECT
public:
    GroupTextInputDialog(const QString& title, const QString& text, int maxChars,
                         QWidget* parent = nullptr);
    [[nodiscard]] QLineEdit* field() const { return field_; }

private:
    QLineEdit* field_;
};

// The panel of the group sheets: rounded top corners in the card colour and a
// drag handle.
class GroupSheetPanel : public QWidget {
public:
    explicit GroupSheetPanel(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* e) override;
};
// A sheet's title: plain text, centred, semibold.
[[nodiscard]] QLabel* groupSheetTitle(const QString& text, QWidget* parent);

// What "确定" hands on: the field trimmed, then its HTML tags removed.
[[nodiscard]] QString groupDialogResult(const QString& fieldText);

// Shows the dialog over `context`'s window with the field focused. "确定"
// closes it and hands groupDialogResult of the field to `onResult` (maybe
// empty); "取消" and Escape only close it.
void showGroupTextInputDialog(QWidget* context, const QString& title, const QString& text,
                              int maxChars, std::function<void(const QString& result)> onResult);

// A confirmation without a title: "取消" and "确定" in red. `action` runs
// after "确定" closed it; any other way out runs nothing.
void showGroupConfirmDialog(QWidget* context, const QString& message, std::function<void()> action);

// The mode sheet: a drag handle, the title and one option row per option, the
// current one marked. A tap on any row (the current one included) closes the
// sheet and hands its value to `onChoice`; closing it otherwise hands nothing.
void showGroupModeSheet(QWidget* context, const QString& title, const QList<ModeOption>& options,
                        int current, std::function<void(int value)> onChoice);

}  // namespace zelvora::groups
