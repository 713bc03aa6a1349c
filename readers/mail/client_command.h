// Composing a mail in the desktop's mail client and opening a file through
// the desktop, for the item actions on a stored mail. Every value is its own
// argument of an argument vector handed to posix_spawn (or to the UI's
// launcher): no shell ever sees a subject, a body, an address or a path, so
// no value can run a command.
//
// The compose command is the desktop's, xdg-email, which hands the message
// to the user's default mail client (the handler of mailto: links):
//
//   xdg-email --utf8 [--subject SUBJECT] [--body BODY] [--attach PATH]...
//             [mailto:ADDRESS,ADDRESS...]
//
// (one argument per item; an empty subject or body is left out, since
// xdg-email refuses an empty value). The recipients travel in one mailto:
// URI, percent-encoded, so an address can never be read as an option. The
// mail client receives the values inside one mailto: URI, where
// percent-encoding makes a byte up to three: subject and body are cut at a
// character boundary to kMaxComposeSubject and kMaxComposeBody bytes, so
// that URI stays below the kernel's limit for one argument (128 KiB).
// Files are opened with "xdg-open PATH" (found on PATH).
//
// The started program is not waited for: a thread of its own reaps it.
// Safe from any thread; nothing throws.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct TMailCompose {
  std::string Subject;
  std::string Body;
  std::vector<std::string> Recipients;
  std::vector<std::string> Attachments;  // full paths
};

inline constexpr const char* kComposeProgram = "xdg-email";
inline constexpr const char* kOpenProgram = "xdg-open";
inline constexpr size_t kMaxComposeBody = 32000;
inline constexpr size_t kMaxComposeSubject = 1000;

// The argument vector of the compose command (kComposeProgram first).
std::vector<std::string> ComposeArguments(const TMailCompose& Mail);

// "mailto:" + each address percent-encoded, joined by ","; an address
// written "Name <address>" gives the part inside the angle brackets.
// Empty addresses are left out.
std::string MailtoUri(std::string_view Address);
std::string MailtoUri(const std::vector<std::string>& Addresses);

// Starts Arguments[0] (searched on PATH when it holds no "/") with the
// arguments as given, without waiting for it; false when it cannot be
// started.
bool SpawnDetached(const std::vector<std::string>& Arguments);
