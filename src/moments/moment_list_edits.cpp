/*
 * Builds changed copies of a post for a page to show at once, and opens the comment sheet. The
 * edits leave their input untouched and return a new post through withInteractions, so the caller
 * has to store the result itself, at the place momentIndexOf finds.
 */
#include "moments/moment_list_edits.h"

#include "moments/moment_comment_bar.h"
#include "ui/modal_layer.h"

namespace zelvora::moments {

// The first match, or -1, which the caller must check before indexing.
int momentIndexOf(const QList<Moment>& posts, const QString& id) {
    for (int i = 0; i < posts.size(); ++i)
        if (posts.at(i).id == id) return i;
    return -1;
}

bool isLikedBy(const Moment& post, const QString& userId) {
    for (const MomentLike& l : post.likes)
        if (l.userId == userId) return true;
    return false;
}

Moment withOwnLikeToggled(const Moment& post, const QString& me, const QString& myName,
                          qint64 nowMs) {
    const bool liked = isLikedBy(post, me);
    // Drops duplicates too: likes of A, me, me become just A, and the next toggle appends a single
    // one. Other users' likes keep their order.
    QList<MomentLike> likes;
    for (const MomentLike& l : post.likes)
        if (l.userId != me) likes.append(l);
    if (!liked) likes.append(MomentLike{QStringLiteral("temp"), me, myName, nowMs});
    return post.withInteractions(likes);
}

Moment withLocalComment(const Moment& post, const QString& me, const QString& myName,
                        const QString& content, const std::optional<MomentComment>& replyTo,
                        qint64 nowMs) {
    QList<MomentComment> comments = post.comments;
    comments.append(MomentComment{
        QStringLiteral("temp_") + QString::number(nowMs), me, myName,
        replyTo ? std::optional<QString>(replyTo->userId) : std::nullopt,
        replyTo ? std::optional<QString>(replyTo->userDisplayName) : std::nullopt, content, nowMs});
    // std::nullopt keeps the likes as they are; an empty list would clear them.
    return post.withInteractions(std::nullopt, comments);
}

Moment withoutComment(const Moment& post, const QString& commentId) {
    QList<MomentComment> comments;
    for (const MomentComment& c : post.comments)
        if (c.id != commentId) comments.append(c);
    return post.withInteractions(std::nullopt, comments);
}

void openMomentCommentBar(QWidget* context, MomentService* service, const Moment& post,
                          std::optional<MomentComment> replyTo,
                          std::function<void(QString)> onSent) {
    auto* bar = new MomentCommentBar(
        post.id, post.userDisplayName, std::move(onSent),
        replyTo ? std::optional<QString>(replyTo->userId) : std::nullopt,
        replyTo ? std::optional<QString>(replyTo->userDisplayName) : std::nullopt, false, service);
    // The handle is not needed, as the sent text arrives through onSent.
    [[maybe_unused]] auto sheet = ui::showModalBottomSheet(context, bar);
}

}  // namespace zelvora::moments
