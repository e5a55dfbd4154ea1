// The native MLT transition `mirol_peel` (transition_mirol_peel.yml tells
// its properties).
#pragma once

#include <framework/mlt.h>

// The service's constructor, as the module registers it.
mlt_transition MirolPeelInit(mlt_profile profile, mlt_service_type type, const char* id,
                             const char* arg);

// The progress a frame is drawn at: the `progress` property at the frame's
// position in the transition where it is set, else from 0 at the
// transition's first frame to 1 at its last.
double MirolPeelProgress(mlt_transition transition, mlt_frame frame);
