#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>

class QWidget;

namespace zelvora::render {

// One row of a viewer's action sheet.
struct ViewerSheetAction {
    char32_t icon = 0;
    QString label;
    QString id;  // what the sheet completes with
    bool dividerBefore = false;
};

// The viewers' modal bottom sheet: a rounded dark card (with a drag handle
// when asked) holding the rows; completes with the chosen row's id, or the
// empty text when it was closed without a choice.
QCoro::Task<QString> showViewerSheet(QWidget* context, QList<ViewerSheetAction> actions,
                                     bool dragHandle = false);

}  // namespace zelvora::render
