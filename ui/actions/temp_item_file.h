// The files the item actions write into the temporary folder before they
// open them: a mail's attachment under its own name, a message rebuilt as
// an .eml file. Names that come from mail are not trusted: only their last
// path component is kept, and the file is always created new, inside the
// folder, under a name no one else holds. Any thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>

// Safe := the last path component of Name ("/" and "\" both separate),
// without control characters, at most 200 bytes (cut at a character
// boundary, the extension kept). False for a name that leaves nothing
// usable: "", ".", "..", or only separators.
bool SafeAttachmentName(std::string_view Name, std::string& Safe);

// Writes Content to a new file in TempDir (ends in "/"; created 0700 when
// missing) named "<unique>_" + the safe form of Name, opened with
// O_CREAT | O_EXCL | O_NOFOLLOW (0600), so an existing file or a planted
// link is never written through. Path := the file. False, nothing left
// behind, when the name is unusable or the file cannot be written.
bool WriteTempItemFile(const std::string& TempDir, std::string_view Name, std::string_view Content,
                       std::string& Path);

// The same with the unique part of each name tried taken from Unique (one
// call per try; the default draws random ones).
bool WriteTempItemFile(const std::string& TempDir, std::string_view Name, std::string_view Content,
                       std::string& Path, const std::function<std::string()>& Unique);
