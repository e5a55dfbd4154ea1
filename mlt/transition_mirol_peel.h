// The native MLT transition `mirol_peel` (transition_mirol_peel.yml tells
// its properties).
#pragma once

#include <framework/mlt.h>

// The service's constructor, as the module registers it.
mlt_transition MirolPeelInit(mlt_profile profile, mlt_service_type type, const char* id,
                             const char* arg);

// The progress a frame is drawn at: the `progress` property at the frame's
// position in the transition where it is set (and `keyframed` is not 0),
// else from 0 at the transition's first frame to 1 at its last.
double MirolPeelProgress(mlt_transition transition, mlt_frame frame);

// Whether the b frame is the outgoing picture. Where both of the
// transition's tracks are playlists (a mix on one of Kdenlive's tracks),
// their clips tell: the clip that starts within the transition comes in,
// else the clip that ends within it goes out, so a mix runs from the clip
// before the cut to the clip after it however the two lie on the
// playlists. Where they do not tell (the tracks of a composition, clips
// that run on past both ends), `reverse` does.
bool MirolPeelOutgoingIsB(mlt_transition transition, mlt_frame a_frame);
