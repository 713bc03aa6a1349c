// The folder a loaded library lives in, found from an address inside it. The
// converter libraries keep their helper programs beside themselves, in the
// install folder, and run them from there by absolute path.
#pragma once

#include <string>

namespace peers {

// The absolute folder (with a trailing "/") of the module that holds address;
// empty when it cannot be found.
std::string ModuleFolder(const void* address);

}  // namespace peers
