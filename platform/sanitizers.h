// DESKSEEK_ASAN: 1 when this build runs under AddressSanitizer, else 0. GCC
// says so with __SANITIZE_ADDRESS__, clang only through
// __has_feature(address_sanitizer); code that must behave differently under
// the sanitizer (address-space limits, memory measurements) asks this.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define DESKSEEK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DESKSEEK_ASAN 1
#endif
#endif
#ifndef DESKSEEK_ASAN
#define DESKSEEK_ASAN 0
#endif
