// The libraries TINDXCONF keeps loaded (internal to the configuration).
#pragma once

#include "pipeline/config/indx_conf.h"
#include "platform/dyn_lib.h"

struct TINDXCONF::Libraries {
  platform::DynLib addplain;
  platform::DynLib chmplain;
};
