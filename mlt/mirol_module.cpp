// The MLT module libmltmirol.so: registers the `mirol_peel` transition and
// its metadata, read from MLT's data folder (MLT_DATA/mirol/) as MLT's own
// modules read theirs.
#include <framework/mlt.h>

#include <climits>
#include <cstdio>

#include "transition_mirol_peel.h"

namespace {

mlt_properties Metadata(mlt_service_type /*type*/, const char* /*id*/, void* data) {
  char file[PATH_MAX];
  std::snprintf(file, sizeof file, "%s/mirol/%s", mlt_environment("MLT_DATA"),
                static_cast<const char*>(data));
  return mlt_properties_parse_yaml(file);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) MLT_REPOSITORY {
  MLT_REGISTER(mlt_service_transition_type, "mirol_peel", MirolPeelInit);
  MLT_REGISTER_METADATA(mlt_service_transition_type, "mirol_peel", Metadata,
                        const_cast<char*>("transition_mirol_peel.yml"));
}
