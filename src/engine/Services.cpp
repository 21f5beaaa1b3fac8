/*
 * Maps a tracking status to a fixed name, a string literal the caller must not free; unlisted
 * values give "Unknown".
 */
#include "engine/Services.h"

namespace eng {

const char* ITrackingClient::statusName(Status s) {
    switch (s) {
    case NotSupported:
        return "NotSupported";
    case NotDetermined:
        return "NotDetermined";
    case Restricted:
        return "Restricted";
    case Denied:
        return "Denied";
    case Authorized:
        return "Authorized";
    }
    return "Unknown";
}

} // namespace eng
