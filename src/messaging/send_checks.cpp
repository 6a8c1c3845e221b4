/*
 * Builds the link expression once, on the first call, and returns a reference to that one object.
 */
#include "messaging/send_checks.h"

#include "render/text_patterns.h"

namespace zelvora::messaging {

const QRegularExpression& linkPattern() {
    static const QRegularExpression re = [] {
        const QString nonSpace = render::nonWhiteSpaceClass();
        // The last branch needs a character before the dot: "a.com" matches, ".com" alone does
        // not, and \b turns "a.community" away.
        return QRegularExpression(QStringLiteral("https?://") + nonSpace +
                                      QStringLiteral("+|www\\.") + nonSpace + QStringLiteral("+|") +
                                      nonSpace + QStringLiteral("+\\.(com|cn|net|org|io)\\b"),
                                  QRegularExpression::CaseInsensitiveOption);
    }();
    return re;
}

}  // namespace zelvora::messaging
