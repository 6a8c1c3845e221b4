#include "meetings/meeting_floating.h"

namespace zelvora {

MeetingFloating& MeetingFloating::instance() {
    static MeetingFloating* floating = new MeetingFloating;
    return *floating;
}

void MeetingFloating::minimize() {
    Q_EMIT minimizeRequested();
    if (minimizer_) minimizer_();
}

void MeetingFloating::hide() {
    Q_EMIT hideRequested();
    if (hider_) hider_();
}

void MeetingFloating::open() {
    Q_EMIT openRequested();
    if (opener_) opener_();
}

}  // namespace zelvora
