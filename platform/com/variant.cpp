// Variant copies, moves and clearing.
#include "platform/com/variant.h"

#include <utility>

namespace platform::com {

// The length comes from the prefix, so zero units inside the string are copied too. The copy gets
// its own string but shares the interface object, with one more reference.
Variant::Variant(const Variant& o) : type_(o.type_), i4_(o.i4_) {
  if (o.bstr_) bstr_ = SysAllocString(std::u16string_view(o.bstr_, SysStringLen(o.bstr_)));
  unk_ = o.unk_;
  if (unk_) unk_->AddRef();
}

Variant& Variant::operator=(const Variant& o) {
  if (this != &o) {
    // The copy is complete before the move assignment clears the old contents.
    Variant copy(o);
    *this = std::move(copy);
  }
  return *this;
}

// The source is left as VT_EMPTY with null pointers, so its destructor has nothing to free or
// release.
Variant::Variant(Variant&& o) noexcept
    : type_(std::exchange(o.type_, VT_EMPTY)),
      i4_(std::exchange(o.i4_, 0)),
      bstr_(std::exchange(o.bstr_, nullptr)),
      unk_(std::exchange(o.unk_, nullptr)) {}

Variant& Variant::operator=(Variant&& o) noexcept {
  // Without this test a self-move would clear the value before reading it.
  if (this != &o) {
    Clear();
    type_ = std::exchange(o.type_, VT_EMPTY);
    i4_ = std::exchange(o.i4_, 0);
    bstr_ = std::exchange(o.bstr_, nullptr);
    unk_ = std::exchange(o.unk_, nullptr);
  }
  return *this;
}

Variant Variant::Int(int32_t v) {
  Variant r;
  r.type_ = VT_I4;
  r.i4_ = v;
  return r;
}

Variant Variant::Bool(bool v) {
  Variant r;
  r.type_ = VT_BOOL;
  r.i4_ = v ? -1 : 0;  // VARIANT_TRUE
  return r;
}

Variant Variant::String(std::string_view utf8) {
  Variant r;
  r.type_ = VT_BSTR;
  r.bstr_ = SysAllocStringUtf8(utf8);
  return r;
}

Variant Variant::Interface(VarType type, IUnknown* p) {
  Variant r;
  r.type_ = type;
  r.unk_ = p;
  if (p) p->AddRef();
  return r;
}

void Variant::Clear() {
  SysFreeString(std::exchange(bstr_, nullptr));
  // The member is nulled before Release runs, so a second Clear cannot drop the same reference
  // again.
  if (IUnknown* p = std::exchange(unk_, nullptr)) p->Release();
  type_ = VT_EMPTY;
  i4_ = 0;
}

}  // namespace platform::com
