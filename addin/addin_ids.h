// The COM identity of the add-in library ZMOffPlug: its type library, its
// dispatch interface Iaddin, its one class addin (ProgID "ZMOffPlug.addin")
// and the texts its registration carries.
#pragma once

#include "platform/com/guid.h"

namespace addin {

using platform::com::Guid;

inline constexpr Guid LIBID_ZMOffPlug{
    0xDCAF9B54, 0x233F, 0x43DB, {0xB2, 0xDE, 0x51, 0xBC, 0x27, 0xAA, 0xD1, 0xBB}};
inline constexpr Guid IID_Iaddin{
    0x1AE79BE0, 0x28D9, 0x41A9, {0xA0, 0xBF, 0xD8, 0xA7, 0xD9, 0x3F, 0x29, 0xA1}};
inline constexpr Guid CLSID_addin{
    0xC7B8B9AE, 0x1067, 0x4CD5, {0x90, 0x57, 0x1F, 0x34, 0xCF, 0xA3, 0x7A, 0x7A}};

inline constexpr const char* kProgId = "ZMOffPlug.addin";
inline constexpr const char* kClassHelp = "addin Object";
inline constexpr const char* kLibraryHelp = "ZMOffPlug Library";
inline constexpr const char* kInterfaceHelp = "Dispatch interface for addin Object";
inline constexpr const char* kLibraryVersion = "1.0";

}  // namespace addin
