#pragma once

#include <QString>

namespace zelvora::messaging {

// Removes the files the app itself made to send `content` (a pasted picture,
// a video's thumbnail) that its "url" and "thumbnail" name, once nothing will
// upload them again. Files of the user's own (picked, dropped) stay.
void releaseOutgoingFiles(const QString& content);

}  // namespace zelvora::messaging
