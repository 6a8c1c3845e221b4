#include "meetings/meeting_floating.h"

namespace zelvora {

MeetingFloating& MeetingFloating::instance() {
    static MeetingFloating* floating = new MeetingFloating;
    return *floating;
}

}  // namespace zelvora
