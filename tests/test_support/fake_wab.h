// A Windows Address Book held in memory, for the tests of the address-book
// reader and the crawler's contacts source: the personal address book's
// entry id and the rows of its contents table (each row holds the values
// the store has; the table hands them out in the columns set, a missing one
// as an error value). A row can be marked to come back damaged (not in the
// columns asked for), and the table can be told to fail its query after a
// number of rows.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/mapi/mapi_types.h"
#include "platform/wab.h"

class FakeWab : public platform::wab::WabLibrary {
 public:
  using HResult = platform::wab::HResult;
  using PropRow = platform::wab::PropRow;

  std::string PabId = std::string("\x01\x02\x03\x04", 4);
  std::vector<PropRow> Rows;
  // Indexes of rows that come back with only their object type.
  std::vector<size_t> DamagedRows;
  // QueryRows fails once this many rows were handed out (-1: never).
  int FailAfterRows = -1;
  bool NoStore = false;
  // What WABOpen was given.
  std::string OpenedFile;
  uint32_t OpenedSize = 0;

  // A mail user with the given values (tags of the contents table's
  // columns) and the entry id Id.
  void AddMailUser(std::vector<std::pair<uint32_t, std::string>> Texts, std::string Id) {
    PropRow row;
    row.push_back(platform::wab::PropValue::Long(platform::wab::PR_OBJECT_TYPE,
                                                 platform::wab::MAPI_MAILUSER));
    for (auto& [tag, text] : Texts) row.push_back(platform::wab::PropValue::Text(tag, text));
    row.push_back(platform::wab::PropValue::Text(platform::wab::PR_ENTRYID, std::move(Id)));
    Rows.push_back(std::move(row));
  }
  void AddDistList(std::string Name) {
    PropRow row;
    row.push_back(platform::wab::PropValue::Long(platform::wab::PR_OBJECT_TYPE,
                                                 platform::wab::MAPI_DISTLIST));
    row.push_back(platform::wab::PropValue::Text(platform::wab::PR_DISPLAY_NAME, std::move(Name)));
    Rows.push_back(std::move(row));
  }

  HResult WABOpen(const platform::wab::WabParam& Param,
                  std::unique_ptr<platform::wab::AddrBook>& Book,
                  std::unique_ptr<platform::wab::WabObject>& Object) override {
    OpenedFile = Param.szFileName;
    OpenedSize = Param.cbSize;
    if (NoStore) return platform::mapi::kErrNotFound;
    Book = std::make_unique<Book_>(*this);
    Object = std::make_unique<platform::wab::WabObject>();
    return platform::mapi::kOk;
  }

 private:
  class Table : public platform::wab::WabTable {
   public:
    explicit Table(FakeWab& Owner) : owner_(Owner) {}
    HResult SetColumns(const platform::wab::TagList& Columns) override {
      columns_ = Columns;
      return platform::mapi::kOk;
    }
    HResult Restrict(const platform::wab::PropValue&) override {
      return platform::mapi::kErrNoSupport;
    }
    HResult SeekRow(uint32_t, int32_t RowCount, int32_t& Sought) override {
      at_ = static_cast<size_t>(RowCount < 0 ? 0 : RowCount);
      Sought = RowCount;
      return platform::mapi::kOk;
    }
    HResult QueryRows(int32_t MaxRows, platform::wab::RowSet& Out) override {
      Out.clear();
      while (static_cast<int32_t>(Out.size()) < MaxRows && at_ < owner_.Rows.size()) {
        if (owner_.FailAfterRows >= 0 && static_cast<int>(at_) >= owner_.FailAfterRows)
          return platform::mapi::kErrCallFailed;
        const PropRow& all = owner_.Rows[at_];
        PropRow row;
        bool damaged = false;
        for (size_t d : owner_.DamagedRows) damaged = damaged || d == at_;
        for (uint32_t tag : columns_) {
          const platform::wab::PropValue* value = platform::mapi::FindProp(all, tag);
          row.push_back(value ? *value : platform::wab::PropValue::Missing(tag));
          if (damaged) break;
        }
        Out.push_back(std::move(row));
        ++at_;
      }
      return platform::mapi::kOk;
    }

   private:
    FakeWab& owner_;
    platform::wab::TagList columns_;
    size_t at_ = 0;
  };
  class Container : public platform::wab::AbContainer {
   public:
    explicit Container(FakeWab& Owner) : owner_(Owner) {}
    HResult GetContentsTable(uint32_t, std::unique_ptr<platform::wab::WabTable>& Out) override {
      Out = std::make_unique<Table>(owner_);
      return platform::mapi::kOk;
    }

   private:
    FakeWab& owner_;
  };
  class Book_ : public platform::wab::AddrBook {
   public:
    explicit Book_(FakeWab& Owner) : owner_(Owner) {}
    HResult GetPAB(std::string& EntryId) override {
      EntryId = owner_.PabId;
      return platform::mapi::kOk;
    }
    HResult OpenEntry(const std::string& EntryId, uint32_t, uint32_t& ObjType,
                      std::unique_ptr<platform::wab::AbContainer>& Out) override {
      if (EntryId != owner_.PabId) return platform::mapi::kErrNotFound;
      ObjType = platform::wab::MAPI_ABCONT;
      Out = std::make_unique<Container>(owner_);
      return platform::mapi::kOk;
    }

   private:
    FakeWab& owner_;
  };
};
