#pragma once

#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "moments/moment_records.h"

class QWidget;

namespace zelvora::moments {

class MomentService;

// The changes a page makes to one post at once, before the server answers.
[[nodiscard]] int momentIndexOf(const QList<Moment>& posts, const QString& id);
[[nodiscard]] bool isLikedBy(const Moment& post, const QString& userId);
// Without every like of `me` when it held one, else with the like "temp".
[[nodiscard]] Moment withOwnLikeToggled(const Moment& post, const QString& me,
                                        const QString& myName, qint64 nowMs);
// With the comment "temp_" + `nowMs` of `me` appended.
[[nodiscard]] Moment withLocalComment(const Moment& post, const QString& me, const QString& myName,
                                      const QString& content,
                                      const std::optional<MomentComment>& replyTo, qint64 nowMs);
[[nodiscard]] Moment withoutComment(const Moment& post, const QString& commentId);

// The comment bar for `post` (a reply to `replyTo` when given) in a bottom
// sheet over `context`; `onSent` gets what the bar sent.
void openMomentCommentBar(QWidget* context, MomentService* service, const Moment& post,
                          std::optional<MomentComment> replyTo,
                          std::function<void(QString)> onSent);

}  // namespace zelvora::moments
