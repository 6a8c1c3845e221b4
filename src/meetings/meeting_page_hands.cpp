#include "meetings/meeting_page.h"

namespace zelvora::meetings {

void MeetingPage::addHandFeatures(QWidget*) {}

}  // namespace zelvora::meetings
