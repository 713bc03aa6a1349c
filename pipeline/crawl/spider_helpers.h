// Small helpers of the crawler (the add-in record's text is split by
// SplitPlugMsg, plugmsg/split_plug_msg.h): turning a mail record into a found-document record, a
// file's size and the test whether a file can be opened for reading yet. Pure or file-system only;
// safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/common/spider_file.h"
#include "plugmsg/split_plug_msg.h"
#include "readers/my_message.h"

class TINDXCONF;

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
