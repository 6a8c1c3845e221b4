#pragma once

class QComboBox;
class QLineEdit;

namespace zelvora::ui {

// The kit's rounded field look for a stock line edit or combo box: a light
// filled box with rounded corners and a hairline outline that turns accent
// while focused, at least 40 high; a combo box gets the chevron of the icon
// set and a rounded list.
void makeRoundedField(QLineEdit* field);
void makeRoundedField(QComboBox* field);

}  // namespace zelvora::ui
