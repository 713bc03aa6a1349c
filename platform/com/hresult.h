// COM result codes: a signed 32-bit value, negative for a failure. Only the
// codes the COM layer, the add-in and its host give or look at.
#pragma once

#include <cstdint>

namespace platform::com {

using HResult = int32_t;

// S_FALSE is 1 and so counts as success. Code that needs a plain yes must compare with S_OK, as
// ComServerLibrary does before it unloads a library.
inline constexpr bool Succeeded(HResult r) {
  return r >= 0;
}
inline constexpr bool Failed(HResult r) {
  return r < 0;
}

inline constexpr HResult S_OK = 0;
inline constexpr HResult S_FALSE = 1;
// The literal does not fit a signed 32-bit value, so the cast keeps the bits and the set top bit
// makes it negative: 0x80004001 becomes -2147467263, which Failed recognises.
inline constexpr HResult E_NOTIMPL = static_cast<int32_t>(0x80004001);
inline constexpr HResult E_NOINTERFACE = static_cast<int32_t>(0x80004002);
inline constexpr HResult E_POINTER = static_cast<int32_t>(0x80004003);
inline constexpr HResult E_FAIL = static_cast<int32_t>(0x80004005);
inline constexpr HResult E_UNEXPECTED = static_cast<int32_t>(0x8000FFFF);
inline constexpr HResult E_OUTOFMEMORY = static_cast<int32_t>(0x8007000E);
inline constexpr HResult E_INVALIDARG = static_cast<int32_t>(0x80070057);
inline constexpr HResult DISP_E_MEMBERNOTFOUND = static_cast<int32_t>(0x80020003);
inline constexpr HResult DISP_E_TYPEMISMATCH = static_cast<int32_t>(0x80020005);
inline constexpr HResult DISP_E_BADPARAMCOUNT = static_cast<int32_t>(0x8002000E);
inline constexpr HResult CLASS_E_NOAGGREGATION = static_cast<int32_t>(0x80040110);
inline constexpr HResult CLASS_E_CLASSNOTAVAILABLE = static_cast<int32_t>(0x80040111);
inline constexpr HResult REGDB_E_CLASSNOTREG = static_cast<int32_t>(0x80040154);
inline constexpr HResult CONNECT_E_NOCONNECTION = static_cast<int32_t>(0x80040200);
inline constexpr HResult CONNECT_E_CANNOTCONNECT = static_cast<int32_t>(0x80040202);
// Numerically this falls between the two CONNECT_E codes above, so keep all three values distinct
// when adding a code in this range.
inline constexpr HResult SELFREG_E_CLASS = static_cast<int32_t>(0x80040201);

}  // namespace platform::com
