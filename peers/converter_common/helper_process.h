// Runs a converter's helper program in a child process and copies what the
// child writes to its standard output into an open file.
//
// docplain and addplain parse documents that come from anywhere. Their
// parsers (libwv, poppler) are not safe to run inside the calling program on
// hostile input: libwv ends the process with exit() or abort() on some
// malformed documents, either may crash on others, and neither bounds the
// time a document takes. So each library runs its parser in a helper program
// and judges the result from outside: a child that crashes, exits with a
// non-zero status or outlives its time limit is a failed conversion and never
// touches the caller.
//
// The child is started with posix_spawn (safe in a multi-threaded caller),
// signal mask and dispositions reset, standard input from input_fd,
// standard error to /dev/null and every other descriptor closed.
// RunHelper blocks the calling thread until the child is gone.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace peers {

enum class HelperOutcome {
  kSucceeded,    // the child exited with status 0; its whole output was copied
  kFailed,       // the child exited with another status or was killed by a signal
  kTimedOut,     // the child was still running at the time limit and was killed
  kCannotStart,  // the program could not be started
  kOutputFailed  // writing the copy failed; the child was killed
};

struct HelperRun {
  std::string program;            // absolute path of the helper
  std::vector<std::string> args;  // arguments after the program name
  int input_fd = -1;              // becomes the child's standard input; -1: /dev/null
  int output_fd = -1;             // receives the child's standard output
  std::chrono::milliseconds time_limit{120000};
};

HelperOutcome RunHelper(const HelperRun& run);

}  // namespace peers
