// Variant: COM's tagged value, with the few types the add-in and its host
// pass: empty, 32-bit integer, Boolean, BSTR, and interface pointers
// (IUnknown and IDispatch). A Variant owns what it holds: its BSTR, or one
// reference of its interface. DispParams: the arguments of a dispatch call,
// held in COM's order (the last argument first).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/unknown.h"

namespace platform::com {

using VarType = uint16_t;
inline constexpr VarType VT_EMPTY = 0;
inline constexpr VarType VT_I4 = 3;
inline constexpr VarType VT_BSTR = 8;
inline constexpr VarType VT_DISPATCH = 9;
inline constexpr VarType VT_BOOL = 11;
inline constexpr VarType VT_UNKNOWN = 13;

class Variant {
 public:
  Variant() = default;
  ~Variant() { Clear(); }
  Variant(const Variant& o);
  Variant& operator=(const Variant& o);
  Variant(Variant&& o) noexcept;
  Variant& operator=(Variant&& o) noexcept;

  static Variant Int(int32_t v);
  static Variant Bool(bool v);
  static Variant String(std::string_view utf8);
  // Takes a new reference of p (VT_DISPATCH with an IDispatch's IUnknown
  // face is the caller's promise that p is an IDispatch).
  static Variant Interface(VarType type, IUnknown* p);

  void Clear();
  VarType type() const { return type_; }
  int32_t Int() const { return i4_; }
  bool Bool() const { return i4_ != 0; }
  BSTR Str() const { return bstr_; }
  std::string Utf8() const { return BstrToUtf8(bstr_); }
  // VT_UNKNOWN or VT_DISPATCH: the pointer held (no reference added).
  IUnknown* Unknown() const { return unk_; }

 private:
  VarType type_ = VT_EMPTY;
  int32_t i4_ = 0;
  BSTR bstr_ = nullptr;
  IUnknown* unk_ = nullptr;
};

struct DispParams {
  // COM order: Args.back() is the first argument.
  std::vector<Variant> Args;
};

// DISPATCH_METHOD and DISPATCH_PROPERTYGET, the flags of Invoke.
inline constexpr uint16_t DISPATCH_METHOD = 1;
inline constexpr uint16_t DISPATCH_PROPERTYGET = 2;

using DispId = int32_t;

}  // namespace platform::com
