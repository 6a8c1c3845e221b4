/*
 * Gives stock Qt line edits and combo boxes one shared look through a minimum height, a font and a
 * style sheet. Both overloads start from boxRule(), and the combo box one appends rules for its
 * arrow and popup list. Colours are written into the sheet as fixed names when the function runs.
 */
#include "ui/widgets/rounded_field.h"

#include <QComboBox>
#include <QLineEdit>

#include "ui/tokens.h"

namespace zelvora::ui {
namespace {

constexpr int kFieldHeight = 40;

QString boxRule(const char* type) {
    const AppPalette palette(false);
    // Both borders are 1px wide, so gaining focus changes the colour without shifting the text.
    return QStringLiteral(
               "%1{background:%2;border:1px solid %3;border-radius:10px;"
               "padding:0 12px;color:%4;}"
               "%1:focus{border:1px solid %5;}")
        .arg(QLatin1String(type), palette.fillAlt().name(), palette.outline().name(),
             palette.textPrimary().name(), AppPalette::primaryBlue().name());
}

}  // namespace

void makeRoundedField(QLineEdit* field) {
    field->setMinimumHeight(kFieldHeight);
    field->setFont(textStyle30().font());
    field->setStyleSheet(boxRule("QLineEdit"));
}

void makeRoundedField(QComboBox* field) {
    const AppPalette palette(false);
    field->setMinimumHeight(kFieldHeight);
    field->setFont(textStyle30().font());
    field->setCursor(Qt::PointingHandCursor);
    // Of two equally specific rules the later wins, so only the right padding grows from 12 to 32,
    // clearing the 28 wide drop-down.
    field->setStyleSheet(
        boxRule("QComboBox") +
        QStringLiteral("QComboBox{padding-right:32px;}"
                       "QComboBox::drop-down{border:none;width:28px;}"
                       "QComboBox::down-arrow{image:url(:/zelvora/icons/f3d0.svg);"
                       "width:14px;height:14px;}"
                       "QComboBox QAbstractItemView{background:%1;border:1px solid %2;"
                       "border-radius:10px;padding:4px;outline:0;"
                       "selection-background-color:%3;selection-color:%4;}")
            .arg(palette.card().name(), palette.outline().name(), palette.hover().name(),
                 palette.textPrimary().name()));
}

}  // namespace zelvora::ui
