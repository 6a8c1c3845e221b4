#pragma once

#include <QString>

class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace zelvora {

// Small pieces the login and register forms share.

// An empty row of a fixed height.
QWidget* fixedGap(int height, QWidget* parent);
// A field's label above it.
QLabel* fieldLabel(const QString& text, QWidget* parent);
// A new form widget with its column: the title, the short accent bar under
// it, and the gap before the first field. `column` receives the column.
QWidget* makeAuthForm(const QString& title, QVBoxLayout** column);
// A small text button in the accent colour.
QPushButton* makeTextLink(const QString& html, QWidget* parent, int fixedPixelSize = 0);

}  // namespace zelvora
