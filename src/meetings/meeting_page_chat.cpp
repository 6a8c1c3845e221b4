#include "meetings/meeting_page.h"

namespace zelvora::meetings {

void MeetingPage::openChatPanel() {}

void MeetingPage::openEmojiPanel() {}

void MeetingPage::addChatFeatures(QWidget*) {}

}  // namespace zelvora::meetings
