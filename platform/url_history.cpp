#include "platform/url_history.h"

namespace platform::urlhist {

namespace {

// A machine without Internet Explorer: COM is there, the history class is
// not registered, the cache holds nothing.
class AbsentUrlHistory final : public UrlHistoryBackend {
 public:
  HResult CoInitialize() override { return kOk; }
  void CoUninitialize() override {}
  HResult CreateUrlHistory(std::unique_ptr<UrlHistoryStg2>& History) override {
    History.reset();
    return kErrClassNotRegistered;
  }
  uintptr_t RetrieveUrlCacheEntryStream(const std::string&, CacheEntryInfo*, uint32_t& InfoSize,
                                        bool) override {
    InfoSize = 0;
    return 0;
  }
  bool UnlockUrlCacheEntryStream(uintptr_t) override { return false; }
};

}  // namespace

std::shared_ptr<UrlHistoryBackend> SystemUrlHistory() {
  static const std::shared_ptr<UrlHistoryBackend> backend = std::make_shared<AbsentUrlHistory>();
  return backend;
}

}  // namespace platform::urlhist
