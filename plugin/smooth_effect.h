// The smooth style behind the same host record as the frame entry: for the
// products MIROL hosts itself (the command-line tool and the frei0r
// transition). The module's own entries stay exact.
#pragma once

#include <cstdint>

#include "host_records.h"

// Renders the record's rectangle in the smooth style with the given shadow
// strength (0 to 1): the end frames, the reverse option and the corner
// choice are the frame entry's; a zero hostContext renders nothing.
void ApplySmoothEffect(uint32_t hostContext, const ApplyParams* params, float shadow);
