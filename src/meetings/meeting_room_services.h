#pragma once

// The per-meeting controllers and in-room services the session and page use.
#include "meetings/link_mic_manager.h"
#include "meetings/meeting_lock_controller.h"
#include "meetings/mute_control_service.h"
#include "meetings/raise_hand_service.h"
