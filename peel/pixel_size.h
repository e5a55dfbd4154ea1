// The exact renderer is built twice from the same sources: for the frame
// entry's 3-byte pixels (the peel library, namespace mirol, the code of the
// module and libmirol.so), and for the frei0r transition's RGBA, 4-byte
// pixels (the peel_rgba library, namespace mirol_rgba, built with
// MIROL_PIXEL_BYTES=4). A 4-byte pixel holds the 3 colour bytes followed by an
// alpha byte, which the renderer never reads and writes as 255, so that the
// colour bytes come out as with 3.
#pragma once

#ifndef MIROL_PIXEL_BYTES
#define MIROL_PIXEL_BYTES 3
#endif

#if MIROL_PIXEL_BYTES == 4
#define MIROL_PEEL_NAMESPACE mirol_rgba
#elif MIROL_PIXEL_BYTES == 3
#define MIROL_PEEL_NAMESPACE mirol
#else
#error "MIROL_PIXEL_BYTES is 3 or 4"
#endif
