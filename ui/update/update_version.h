// The texts of the program update check: the version numbers of the version
// file ("2.6.0.1;https://host/setup"), the reply's parts, and which of its
// addresses may be handed to the desktop.
//
// A version is up to four numbers separated by "."; each is kept in 8 bits
// (256 is 0), a part that is not a number is 0, and anything after a blank
// is not part of the version.
#pragma once

#include <QString>

#include <array>
#include <cstdint>

// The four parts of a version, the first the most significant.
using TVersionParts = std::array<uint8_t, 4>;

// Parts := the numbers of Text (trimmed; missing ones 0); Rest := the
// trimmed text after the first blank (empty when none).
void ParseVersion(const QString& Text, TVersionParts& Parts, QString& Rest);

// True when Offered names a later version than Current: never when Offered is
// empty or the same text; otherwise the first part that differs decides.
bool IsNewerVersion(const QString& Current, const QString& Offered);

// An address the desktop may open: an absolute http or https URL with a
// host, nothing before its scheme (so it can never start with "-" and be
// read as an option by the opener), and no control characters.
bool IsOpenableWebUrl(const QString& Url);

// The version file's two parts: the offered version before the first ";"
// and the download address after it. False when the text has no ";".
bool SplitUpdateReply(const QString& Reply, QString& Version, QString& DownloadUrl);
