// LimitHelperResources (see helper_limits.h).
#include "peers/converter_common/helper_limits.h"

#include <sys/resource.h>

#include "platform/sanitizers.h"

namespace peers {

namespace {

void SetLimit(int resource, rlim_t value) {
  rlimit limit{value, value};
  setrlimit(resource, &limit);
}

}  // namespace

void LimitHelperResources() {
  SetLimit(RLIMIT_CORE, 0);
  SetLimit(RLIMIT_CPU, 120);
#if !DESKSEEK_ASAN
  // AddressSanitizer reserves far more address space than it uses.
  SetLimit(RLIMIT_AS, rlim_t{2} << 30);
#endif
}

}  // namespace peers
