// The exact renderer is built from the same sources: for the frame entry's
// 3-byte pixels (the peel library, namespace mirol, the code of the module
// and libmirol.so), for the frei0r transition's RGBA, 4-byte pixels (the
// peel_rgba library, namespace mirol_rgba, built with MIROL_PIXEL_BYTES=4),
// and for the native MLT transition's planes of YUV samples, one byte a
// pixel (MIROL_PIXEL_BYTES=1: the peel_luma library, namespace mirol_luma,
// and with MIROL_CHROMA_PLANE the peel_chroma library, namespace
// mirol_chroma; plane_peel.h). A 4-byte pixel holds the 3 colour bytes
// followed by an alpha byte, which the renderer never reads and writes as
// 255, so that the colour bytes come out as with 3. A 1-byte pixel is one
// sample, darkened on the back of the sheet as plane_peel.h states.
#pragma once

#ifndef MIROL_PIXEL_BYTES
#define MIROL_PIXEL_BYTES 3
#endif

#if MIROL_PIXEL_BYTES == 4
#define MIROL_PEEL_NAMESPACE mirol_rgba
#elif MIROL_PIXEL_BYTES == 3
#define MIROL_PEEL_NAMESPACE mirol
#elif MIROL_PIXEL_BYTES == 1 && defined(MIROL_CHROMA_PLANE)
#define MIROL_PEEL_NAMESPACE mirol_chroma
#elif MIROL_PIXEL_BYTES == 1
#define MIROL_PEEL_NAMESPACE mirol_luma
#else
#error "MIROL_PIXEL_BYTES is 1, 3 or 4"
#endif
