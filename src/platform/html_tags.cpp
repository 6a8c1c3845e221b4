#include "platform/html_tags.h"

#include <QRegularExpression>

namespace zelvora {

QString stripHtmlTags(const QString& text) {
    static const QRegularExpression tag(QStringLiteral("<\\/?[a-zA-Z][^>]*\\/?>"));
    QString out = text;
    return out.remove(tag);
}

}  // namespace zelvora
