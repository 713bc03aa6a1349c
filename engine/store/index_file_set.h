// The file set of one index: index N in folder F is the files named
// F + N + "_" + suffix, and kIndexFileSet lists every one of them with what it
// holds. The store builds its file names from this table, and deleting an
// index or moving the index folder takes exactly the files it lists, so that
// a file added to the set is never left behind by either. The byte layouts
// are in engine/store/index_files_format.h and engine/store/index_format.h.
//
// The table and the name builders are pure and thread-safe.
// DeleteIndexFileSet removes files: only while no store has the index open.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class TIndexFile : uint8_t {
  Header,
  Dict,
  Postings,
  DictJoin,
  PostingsJoin,
  JoinOut,
  JoinOutPostings,
  Docs,
  Bins,
  DocTable,
  DeletedDocs,
  Users,
  FastDump,
  FastDumpPostings,
  FastDumpOut,
  FastDumpOutPostings,
  Journal,
  PostingsSpare,
};

struct TIndexFileEntry {
  TIndexFile File;
  std::string_view Suffix;
  std::string_view What;
};

// In the order of TIndexFile.
inline constexpr std::array<TIndexFileEntry, 18> kIndexFileSet = {{
    {TIndexFile::Header, "i", "header, 112 bytes"},
    {TIndexFile::Dict, "w",
     "dictionary: word records sorted by word id (words since the last join)"},
    {TIndexFile::Postings, "c",
     "postings of \"_w\": the records' blocks back to back in record order, the first at 0"},
    {TIndexFile::DictJoin, "w_j",
     "the join pair's dictionary: every word saved up to the last join "
     "(present while historyjointcount > 0)"},
    {TIndexFile::PostingsJoin, "c_j", "postings of \"_w_j\""},
    {TIndexFile::JoinOut, "xx", "output of a merge or a join (records), then renamed over a pair"},
    {TIndexFile::JoinOutPostings, "xx_d", "postings of \"_xx\""},
    {TIndexFile::Docs, "d", "document records, 416 bytes, the record of id n at (n-1)*416"},
    {TIndexFile::Bins, "b",
     "per document: offset table (u32 per fragment) and zlib fragments of the text"},
    {TIndexFile::DocTable, "sd", "document table: 24-byte records, ascending id, no header"},
    {TIndexFile::DeletedDocs, "sdd", "deleted document ids, int32 ascending, no header"},
    {TIndexFile::Users, "u", "user records (read only)"},
    {TIndexFile::FastDump, "tt",
     "fast dump of the in-memory word lists: word records in row order"},
    {TIndexFile::FastDumpPostings, "tt_d", "postings of \"_tt\", back to back"},
    {TIndexFile::FastDumpOut, "ttx",
     "a new fast dump while it is written, then renamed over \"_tt\""},
    {TIndexFile::FastDumpOutPostings, "ttx_d", "postings of \"_ttx\", then renamed over \"_tt_d\""},
    {TIndexFile::Journal, "jr",
     "swap journal: written (by rename) once a merge or join output is complete, before "
     "any file of a pair is replaced; the next open finishes an interrupted swap from it"},
    {TIndexFile::PostingsSpare, "c_s",
     "\"_c\" as it was before the last merge of a run: the next merge writes its output over "
     "it, so that no block is freed and allocated again; gone once the run's last save is done"},
}};

constexpr std::string_view IndexFileSuffix(TIndexFile File) {
  return kIndexFileSet[static_cast<size_t>(File)].Suffix;
}

// The file's name in its folder: IndexName + "_" + suffix ("1", Dict -> "1_w").
std::string IndexFileName(std::string_view IndexName, TIndexFile File);
// Folder (which ends in "/", or is empty) followed by IndexFileName.
std::string IndexFilePath(std::string_view Folder, std::string_view IndexName, TIndexFile File);
// The names of every file of the set, in table order.
std::vector<std::string> IndexFileNames(std::string_view IndexName);

// Removes every file of index IndexName in Folder (with or without a
// trailing "/"), with the aside copy (".new") a crash may have left beside
// each; never a link's target, nor any other file of the folder. Missing
// files and errors are ignored.
void DeleteIndexFileSet(const std::string& Folder, std::string_view IndexName);
