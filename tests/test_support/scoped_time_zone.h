// ScopedTimeZone: sets TZ for the scope of a test (local time then differs
// from UTC as the test needs) and restores it, or its absence, at the end.
#pragma once

#include <stdlib.h>
#include <time.h>

#include <optional>
#include <string>

namespace deskseek::test {

class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* Zone) {
    if (const char* old = std::getenv("TZ")) saved_ = old;
    setenv("TZ", Zone, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (saved_)
      setenv("TZ", saved_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<std::string> saved_;
};

}  // namespace deskseek::test
