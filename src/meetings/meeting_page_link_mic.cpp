#include "meetings/meeting_page.h"

namespace zelvora::meetings {

void MeetingPage::openLinkMicSheet() {}

void MeetingPage::addLinkMicFeatures(QHBoxLayout*) {}

}  // namespace zelvora::meetings
