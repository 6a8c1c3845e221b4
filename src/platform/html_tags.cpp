/*
 * The pattern is compiled once; "a < b" survives stripping because a letter must follow the
 * bracket.
 */
#include "platform/html_tags.h"

namespace zelvora {

const QRegularExpression& htmlTagPattern() {
    static const QRegularExpression re(QStringLiteral("</?[a-zA-Z][^>]*/?>"));
    return re;
}

QString stripHtmlTags(const QString& text) {
    QString out = text;
    return out.remove(htmlTagPattern());
}

}  // namespace zelvora
