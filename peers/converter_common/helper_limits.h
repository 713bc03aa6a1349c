// Limits a converter's helper program sets on itself before it parses a
// document: CPU time, address space (so a hostile document cannot drive the
// machine into swapping) and no core file (a core would hold the private
// text being converted).
#pragma once

namespace peers {

void LimitHelperResources();

}  // namespace peers
