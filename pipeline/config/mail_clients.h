// The mail programs of this machine and the default mail client, as the
// registry tells them (the registry answers Thunderbird and the desktop's
// mailto handler from Linux facts; tests write the keys to stand for a
// machine), plus the user's favourites folder. The programs and folders are
// read once when the full configuration is created, the default mail client
// the first time it is wanted; pure reads, any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct TMailClients {
  std::string OEProgram;
  std::string OEStoreRoot;
  std::string OutlookProgram;
  std::string ThunderbirdProgram;
  std::string TheBatProgram;
  std::string FavoritesDir;        // ends in "/", or empty
  std::string FavoritesParentDir;  // the folder holding FavoritesDir, ends in "/", or empty
};

// Reads the registry keys of the mail clients, the mailto handler and the
// favourites folder.
TMailClients DetectMailClients();

// The mail source code of the default mail client (6 Outlook, 7 Outlook
// Express, 17 Thunderbird, 18 The Bat!, 0 none), from the registry's mailto
// command. The registry answers that key by asking the desktop, which starts
// programs, so it is asked apart from the other fields, when it is needed.
int32_t DetectDefaultMailClient();

// The Outlook Express store folder, or empty.
std::string GetOEStoreRoot();
// Where GetOEStoreRoot looked for the folder, and what the Wine registry
// held of it: the log line of a run that finds no store.
std::string OEStoreRootNotFound();

// The mail source code of a mailto command (the default value of
// "mailto\Shell\Open\Command"); letter case is ignored.
int32_t MailClientOfMailtoCommand(std::string_view Command);

// The program parts of the mail clients' "Shell\Open\Command" values.
std::string OEProgramOfCommand(std::string_view Command);
std::string OutlookProgramOfCommand(std::string_view Command);
std::string TheBatProgramOfCommand(std::string_view Command);
std::string ThunderbirdProgramOfCommand(std::string_view Command);

// Environment references (%NAME%) expanded; the text as it is when the
// result would exceed 1,024 characters.
std::string ExpandLimited(std::string_view Text);
