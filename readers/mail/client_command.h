// Starting a mail client's compose command and opening a file through the
// desktop, for the item actions on a stored mail. Every value is its own
// argument of an argument vector handed to posix_spawn: no shell ever sees a
// subject, a body, an address or a path, so no value can run a command.
//
// The compose command is the client's program, started as
//
//   program -compose --subject SUBJECT --body BODY [--to ADDRESS]...
//           [--attach PATH]...
//
// (one argument per item; "--subject" and "--body" always come, possibly
// with empty values). A body longer than kMaxComposeBody bytes is cut at a
// character boundary, since one argument may not exceed the kernel's limit.
// Files are opened with "xdg-open PATH" (found on PATH).
//
// The started program is not waited for: a thread of its own reaps it.
// Safe from any thread; nothing throws.
#pragma once

#include <string>
#include <vector>

struct TMailCompose {
  std::string Subject;
  std::string Body;
  std::vector<std::string> Recipients;
  std::vector<std::string> Attachments;  // full paths
};

inline constexpr size_t kMaxComposeBody = 100000;

// The argument vector of the compose command (Program first).
std::vector<std::string> ComposeArguments(const std::string& Program, const TMailCompose& Mail);

// Starts the compose command; false when Program is empty or cannot be
// started.
bool ComposeThroughClient(const std::string& Program, const TMailCompose& Mail);

// Opens Path with the desktop's handler; false when xdg-open cannot be
// started.
bool OpenThroughShell(const std::string& Path);

// Starts Arguments[0] (searched on PATH when it holds no "/") with the
// arguments as given, without waiting for it; false when it cannot be
// started.
bool SpawnDetached(const std::vector<std::string>& Arguments);
