// TIndxStore: document insertion (TDocInserter, engine/store/doc_inserter.h),
// the key of a document, the source of its stored-name checksum, and the
// loading of word normalisation.
#include <cmath>
#include <string>

#include "engine/common/indx_fields.h"
#include "engine/store/indx_store.h"
#include "engine/store/stored_names.h"

// Builds the key from whatever identifies a document of its category: a path, a URL or several
// joined fields. An empty string means that the category or mail format has no key here.
std::string TIndxStore::DefaultDocName(const TSpiderFile& Doc) {
  switch (Doc.Category) {
    case icDocuments:
    case icMusic:
    case icVideo:
    case icPictures:
    case icFavorites:
      return Doc.Path;
    case icMail:
      if (Doc.Format == ifOutlook) return Doc.Key;
      if (Doc.Format == ifOutlookExpress || Doc.Format == ifThunderbird || Doc.Format == ifTheBat) {
        // The parts are joined without separators, and the date loses its fraction first: 45000.73
        // contributes "45000", the same text as 45000.10.
        return Doc.Key + std::string(MailSubjectOf(Doc.Title)) + Doc.SenderName +
               std::to_string(static_cast<int64_t>(std::trunc(Doc.Date))) + Doc.MailFolder;
      }
      return std::string();
    case icHistory:
      return Doc.Url;
    case icContacts:
      return Doc.Key + Doc.ContactName + Doc.ContactEmail + Doc.ContactCompany;
    default:
      return std::string();
  }
}

void TIndxStore::InitIspell(const std::string& Folder) {
  Ispell.Init(Folder);
}

bool TIndxStore::PROC_INSERT_DOC(TIndxBaseThread* Thread, TSpiderFile& Doc, int32_t OldSlot) {
  return Inserter.Insert(Thread, Doc, OldSlot);
}
