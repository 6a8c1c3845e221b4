#include "meetings/meeting_floating.h"

namespace zelvora {

MeetingFloating& MeetingFloating::instance() {
    static MeetingFloating* floating = new MeetingFloating;
    return *floating;
}

void MeetingFloating::open() {
    Q_EMIT openRequested();
    if (opener_) opener_();
}

}  // namespace zelvora
