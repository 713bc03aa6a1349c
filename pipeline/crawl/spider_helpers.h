// Small helpers of the crawler: splitting an add-in record text, turning a
// mail record into a found-document record, a file's size and the test
// whether a file can be opened for reading yet. Pure or file-system only;
// safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/common/spider_file.h"
#include "readers/my_message.h"

class TINDXCONF;

// The two bytes between the fields of an add-in record text.
inline constexpr std::string_view kPlugFieldSeparator = "\x01\x02";

// Splits an add-in record text "entry id" 01 02 "folder name" 01 02
// "attachment count". False (the outputs then undefined) when a separator
// is missing or the count is not a decimal number: the caller decides what
// becomes of such a record.
bool SplitPlugMsg(std::string_view Text, std::string& EntryId, std::string& FolderName,
                  int32_t& AttachCount);

// N in decimal, with a leading "0" when N is 9 or less.
void TwoDigits(int32_t N, std::string& Text);

// Fills the mail fields of Doc from Msg: BodyRead false, category 2, format
// the mail source, the title (message or attachment), and Size the summed
// lengths of the header fields.
void MailToSpiderFile(const TMyMessage& Msg, TSpiderFile& Doc);

// The whole size of the file at Path as a listing gives it; 0 when there is
// none.
int64_t Get_File_Size4(const TINDXCONF* Conf, const std::string& Path);

// True when the file at Path can be opened for reading now (the handle is
// closed at once). Exclusive also asks that no other process holds a lock
// on it (the only "in use" a Linux file can show).
bool CanFileRead(const std::string& Path, bool Exclusive);
