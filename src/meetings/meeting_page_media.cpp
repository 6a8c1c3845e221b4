#include "meetings/meeting_page.h"

namespace zelvora::meetings {

void MeetingPage::toggleScreenShare() {}

void MeetingPage::openBeautyPanel() {}

void MeetingPage::addMediaFeatures(QWidget*) {}

}  // namespace zelvora::meetings
