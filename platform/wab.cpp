/*
 * Supplies the process's one address book library, whose WABOpen always reports not found, and the
 * helpers that carry a double in a property value's integer field.
 */
#include "platform/wab.h"

#include <bit>

namespace platform::wab {

namespace {

// A machine without an address book store.
class AbsentWabLibrary final : public WabLibrary {
 public:
  HResult WABOpen(const WabParam&, std::unique_ptr<AddrBook>& Book,
                  std::unique_ptr<WabObject>& Object) override {
    // Whatever the caller's pointers held is destroyed, even though the call fails.
    Book.reset();
    Object.reset();
    return mapi::kErrNotFound;
  }
};

}  // namespace

PropValue RealValue(uint32_t Tag, double Value) {
  // The bits are kept, not the number: 1.0 is stored as 0x3FF0000000000000.
  return {Tag, std::bit_cast<int64_t>(Value), {}};
}

double RealOf(const PropValue& Value) {
  return std::bit_cast<double>(Value.Int);
}

std::shared_ptr<WabLibrary> SystemWabLibrary() {
  static const std::shared_ptr<WabLibrary> library = std::make_shared<AbsentWabLibrary>();
  return library;
}

}  // namespace platform::wab
