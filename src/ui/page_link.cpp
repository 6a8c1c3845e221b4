/*
 * Reports the missing link first, then shows the error toast over the given widget or, without
 * one, the active window.
 */
#include "ui/page_link.h"

#include <QApplication>
#include <QWidget>

#include "platform/missing_link.h"
#include "ui/toast.h"

namespace zelvora::ui {

void missingPageLink(const QString& link, QWidget* context) {
    reportMissingLink(link);
    showToast(context ? context : QApplication::activeWindow(), QStringLiteral("页面暂时无法打开"),
              AppToastType::error);
}

}  // namespace zelvora::ui
