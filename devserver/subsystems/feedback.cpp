// Feedback: a text of at most 2000 units with at most four picture URLs.
#include <QJsonArray>

#include "dev_server_p.h"

namespace zelvora {
namespace {

// Checks a posted feedback and appends it to the server's feedback list together with the sender's
// id. The checks run from text to pictures and the first failure answers 400, so nothing is stored
// unless all of them pass.
constexpr int kDevMaxFeedbackLength = 2000;
constexpr int kDevMaxFeedbackImages = 4;

HttpReply submitDevFeedback(RestCall& c) {
    const QJsonValue content = c.body.value("content");
    const QJsonValue images = c.body.value("images");
    if (!content.isString() || content.toString().trimmed().isEmpty())
        return apiError(400, QStringLiteral("反馈内容不能为空"));
    // The size is that of the untrimmed text in UTF-16 units, so 1001 emoji of two units each make
    // 2002 and are refused.
    if (content.toString().size() > kDevMaxFeedbackLength)
        return apiError(400, QStringLiteral("反馈内容不能超过2000字"));
    // Leaving images out is allowed and gives an empty list below; an explicit null is neither
    // undefined nor an array and is refused.
    if (!images.isUndefined() && !images.isArray())
        return apiError(400, QStringLiteral("图片列表无效"));
    const QJsonArray list = images.toArray();
    if (list.size() > kDevMaxFeedbackImages) return apiError(400, QStringLiteral("最多4张图片"));
    for (const QJsonValue& v : list)
        if (!v.isString()) return apiError(400, QStringLiteral("图片列表无效"));
    c.server.feedback.append(
        QJsonObject{{"userId", c.userId}, {"content", content.toString()}, {"images", list}});
    return apiOk(QJsonValue::Null, QStringLiteral("反馈已提交"));
}

const DevServerModule feedbackModule("feedback", [](DevServerTables& t) {
    t.routes.add("POST", QStringLiteral("/api/feedback"), submitDevFeedback);
});

}  // namespace
}  // namespace zelvora
