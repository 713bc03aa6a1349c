// The class factory of class addin: one object for the library's life
// (made when the library is loaded; its references do not count towards
// unloading, LockServer does). CreateInstance makes a TAddIn; aggregation is
// refused.
#pragma once

#include "platform/com/class_factory.h"

namespace addin {

platform::com::IClassFactory& AddInFactory();

}  // namespace addin
