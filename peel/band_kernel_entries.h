// The entries of one build of the lanes, declared inside that build's
// namespace: band_kernel.h includes this once for each build, and
// band_kernel_impl.h defines them. No include guard, on purpose.
BackFaceStatus ProbeBackFace(const BandCall& c, const BandRow& row, int32_t x0);
uint32_t ProbeFrontInside(const BandCall& c, const BandRow& row, int32_t x0);
int32_t PlanBand(const BandCall& c, const BandRow& row, BandPart part, int32_t from, int32_t to,
                 PlannedGroup* out);
void DrawPlanned(const BandCall& c, const PlannedGroup* groups, int32_t count);
