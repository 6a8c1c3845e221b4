#pragma once

#include <QObject>

// The meta-object of zelvora::ui is declared here only (a namespace has one):
// every enumeration of the kit that needs names from QMetaEnum lives here.
namespace zelvora::ui {
Q_NAMESPACE

// Kind of a toast; the toast picks its glyph and colour by position 0..3.
enum class AppToastType { info, success, warning, error };
Q_ENUM_NS(AppToastType)

// Layout class of a window by its width; the responsive layout branches on it.
enum class LayoutMode { mobile, tablet, desktop };
Q_ENUM_NS(LayoutMode)

}  // namespace zelvora::ui
