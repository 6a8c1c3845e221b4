#include "meetings/meeting_page.h"

namespace zelvora::meetings {

void MeetingPage::openParticipantsPanel() {}

void MeetingPage::shareMeeting() {}

}  // namespace zelvora::meetings
