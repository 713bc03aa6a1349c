// The values the item actions of the detail panel ask of a stored document
// (the file to open, the link, the mail source and key, whether a mail item
// is an attachment, a contact's entry id), taken from its stored title and
// name. Pure functions, safe from any thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "engine/readback/doc_view.h"

// What an item action asks for.
enum TDocActionKind : int {
  dakFilePath = 1,    // documents, music, video, pictures: the file (its archive when inside one)
  dakLink = 2,        // favourites, history: the address
  dakMailSource = 3,  // mail: the source code (Number)
  dakMailKey = 4,     // mail: the message key; for an attachment also its index + 1 (Number)
  dakMailAttachment = 5,  // mail: Number 1 for an attachment
  dakContactEntry = 6,    // contacts: the entry id (ContactKeyFromStored)
};

// The container file of a path inside an archive.
using TArchivePathOf = std::function<void(std::string_view Path, std::string& ArchivePath)>;

// Text, Number and Extra of Kind for View's document: empty and 0 unless the
// kind applies to the document's category. ArchivePath (optional) maps a
// path inside an archive to the archive's path.
void GetDocActionValue(const TDocView& View, int Kind, std::string& Text, double& Number,
                       double& Extra, const TArchivePathOf& ArchivePath = {});

// An attachment key "key index": Key the text before the first blank, Index
// the decimal Int32 after it (a leading "+" allowed). Without a blank, or
// when the text after it is no such number (another blank, a letter,
// nothing): no key, false, Key = Value and Index -1.
bool SplitAttachKey(std::string_view Value, std::string& Key, int& Index);
