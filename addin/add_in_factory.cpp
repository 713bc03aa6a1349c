// The class factory of class addin.
#include "addin/add_in_factory.h"

#include "addin/add_in.h"
#include "addin/server_state.h"

namespace addin {

using namespace platform::com;

namespace {

// Creates add-in objects for COM clients: one static factory answers for IUnknown and
// IClassFactory, and CreateInstance leaves it to the new object's own QueryInterface to accept or
// refuse the requested interface.
class TAddInFactory final : public IClassFactory {
 public:
  HResult QueryInterface(const Guid& iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid != IID_IUnknown && iid != IID_IClassFactory) return E_NOINTERFACE;
    *out = static_cast<IClassFactory*>(this);
    return S_OK;
  }
  uint32_t AddRef() override { return 2; }
  uint32_t Release() override { return 1; }

  HResult CreateInstance(IUnknown* outer, const Guid& iid, void** out) override {
    try {
      if (!out) return E_POINTER;
      *out = nullptr;
      if (outer) return CLASS_E_NOAGGREGATION;
      // Create's reference belongs to this local pointer and QueryInterface adds the client's, so
      // leaving scope takes the count from 2 to 1, or from 1 to 0 for a refused iid, which
      // destroys the object.
      auto object = ComPtr<TAddIn>::Adopt(TAutoObject::Create<TAddIn>());
      return object->QueryInterface(iid, out);
    } catch (...) {
      return E_OUTOFMEMORY;
    }
  }
  HResult LockServer(bool lock) override {
    addin::LockServer(lock);
    return S_OK;
  }
};

TAddInFactory g_factory;

}  // namespace

IClassFactory& AddInFactory() {
  return g_factory;
}

}  // namespace addin
