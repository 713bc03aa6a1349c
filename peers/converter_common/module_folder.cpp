// ModuleFolder: dladdr of an address, made absolute with realpath.
#include "peers/converter_common/module_folder.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <memory>

namespace peers {

std::string ModuleFolder(const void* address) {
  Dl_info info{};
  if (::dladdr(address, &info) == 0 || info.dli_fname == nullptr) return {};
  // With a null buffer realpath allocates the result with malloc, hence free as the deleter.
  // Symbolic links are resolved, so the folder is that of the real file.
  std::unique_ptr<char, decltype(&::free)> resolved(::realpath(info.dli_fname, nullptr), &::free);
  if (!resolved) return {};
  std::string path(resolved.get());
  std::string::size_type slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  // Keeps the slash: "/opt/app/libx.so" gives "/opt/app/".
  return path.substr(0, slash + 1);
}

}  // namespace peers
