// TSpiderFile: the record of one found item (a file, an archive entry, a mail
// message or attachment, a favourite or bookmark, a history entry, a contact,
// or a change taken from the live-update queue). The crawler and its readers
// fill it; the engine keeps one of them as its current document, reused from
// one item to the next, and the document insertion reads the fields of the
// item's category (fields of an earlier item of another kind may remain and
// are ignored). A plain value: strings and FolderIds belong to the record and
// are copied with it; Source is not owned.
//
// Strings are UTF-8; lengths count bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/common/indx_folder_source.h"
#include "platform/date_time.h"

struct TSpiderFile {
  // The folder walker that produced the item, or none (mail, links, contacts,
  // live files); asked for the folder chain and the folder's users.
  TIndxFolderSource* Source = nullptr;
  // Size in bytes: the file's whole size (64-bit); for mail the summed lengths
  // of the header fields (MailHeaderSize) plus the body or attachment size
  // once read; for a history entry the length of Text.
  int64_t Size = 0;
  // Full path of a file or folder; an archive entry's name from the container
  // reader; a Firefox bookmark's title with its folder path and ".url"; the
  // path of a live deletion.
  std::string Path;
  // Last-write time of a file (local, full resolution), mail date,
  // bookmark's date added, history entry's last visit.
  TDateTime Date = 0;
  std::string Text;           // body text as read by the item's reader
  bool BodyRead = false;      // the body step succeeded; only then is the item indexed
  uint8_t Category = 0;       // TIndxCategory
  uint8_t Format = 0;         // TIndxFormat; for mail the mail source (6, 7, 17, 18)
  bool ArchiveEntry = false;  // an entry inside an archive, MHT or CHM container
  // Mail: byte 0x01, the mail source as two digits and the subject; an
  // attachment: byte 0x02, the two digits and its file name (MakeMailTitle).
  std::string Title;
  std::string SenderName;
  std::string SenderAddress;
  int32_t Importance = 1;  // 0 low, 1 normal, 2 high
  std::string AudioTitle;
  std::string AudioArtist;
  std::string AudioAlbum;
  std::string AudioGenre;
  int32_t Duration = -1;  // playing time in milliseconds; -1 unknown
  std::string Url;        // address of a favourite, bookmark or history entry
  std::string HistoryTitle;
  std::string MailFolder;
  std::string Recipients;
  std::string Key;  // mail message key (with " index" for an attachment); contact entry id
  int32_t AttachCount = 0;
  bool FromArchive = false;  // content read through the walker's container reader
  bool Live = false;         // taken from the live-update queue
  int32_t LiveAction = 0;    // a TFlashAction (engine/common/indx_types.h)
  // Live items only: the folder ids of the changed item's folder chain. Every
  // live step starts by clearing it; the insertion clears it once read.
  std::vector<int32_t> FolderIds;
  std::string ContactName;
  std::string ContactEmail;
  std::string ContactCompany;
  std::string ContactBusinessPhone;
  std::string ContactHomePhone;
  std::string ContactMobilePhone;

  int32_t FolderIdCount() const { return static_cast<int32_t>(FolderIds.size()); }
};

// A mail record's size before its body is read: the summed lengths of Title,
// MailFolder, Recipients, Key, SenderName and SenderAddress.
inline int64_t MailHeaderSize(const TSpiderFile& doc) {
  return static_cast<int64_t>(doc.Title.size() + doc.MailFolder.size() + doc.Recipients.size() +
                              doc.Key.size() + doc.SenderName.size() + doc.SenderAddress.size());
}
