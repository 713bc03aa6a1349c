// A workbook written by LibreOffice, crawled by an update run of job 1, is
// found by the texts, numbers and formula results of each of its sheets.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/search/indx_search.h"
#include "engine/search/search_start.h"
#include "pipeline/conf_test_env.h"
#include "pipeline/control/indx_engine.h"
#include "pipeline/crawl/indx_spider.h"

namespace {

namespace fs = std::filesystem;
using Names = std::set<std::string>;

class XlsIndexTest : public ConfTestEnv {
 protected:
  void SetUp() override {
    ConfTestEnv::SetUp();
    tree_ = tmp_.str() + "tree/";
    fs::create_directories(tree_);
    WriteFile(tree_ + "notes.txt", "plainword");
    std::string name;
    engine_ = std::make_unique<TIndxEngine>(name, TIndxEngineOptions{});
    // The runs here are the test's own: no update armed for start-up joins them.
    engine_->StopRunTimers();
    ASSERT_TRUE(engine_->Indx_Connected());
    TINDXCONF& conf = engine_->Config();
    conf.Categories.clear();
    conf.SetFormatExts(1, 3, ".txt");
    conf.SetFormatExts(1, 2, ".xls");
    conf.BuildExtTable();
    conf.Dirs = {tree_};
    conf.DirCount = 1;
    TIndxSpiderLinks links;
    links.FlashLock = &engine_->FlashListLock;
    links.UserList = engine_->UserList();
    links.UserLock = engine_->UserListLock();
    links.FlashIfDocChanged = [this](const TSpiderFile& d) {
      return engine_->FlashIfDocChanged(d);
    };
    engine_->Spider = std::make_unique<TINDXSPIDER>(&conf, std::move(links));
  }
  void TearDown() override {
    engine_.reset();
    ConfTestEnv::TearDown();
  }

  bool Run(int mode) {
    std::shared_ptr<TINDXThread> job = engine_->New_Indx_Run(false, "1", mode, false);
    return job && job->WaitFor(std::chrono::minutes(2));
  }

  Names Find(const std::string& query) {
    TIndxEngine& e = *engine_;
    TSearchCriterias criteria{};
    criteria[0].Text = query;
    criteria[0].Kind = kRawQueryKind;
    std::shared_ptr<TIndx_Search> conn;
    Names names;
    if (New_Search_Start_With_Empty(e.SearchSide(), "", "", criteria, 1, TSearchDateRange{}, -1, 0,
                                    -1, nullptr, nullptr, &conn) != ssrResultReady)
      return names;
    {
      platform::RecursiveLockGuard g(conn->Lock);
      for (int32_t i = 0; i < conn->Result.Count(); ++i) {
        TIndxDocRec rec;
        names.insert(e.ReadDocRecord(conn->Result.Item(i).DocId, rec) ? rec.Name : "<no record>");
      }
    }
    e.CloseSearchConnection("", conn, nullptr);
    return names;
  }

  std::string tree_;
  std::unique_ptr<TIndxEngine> engine_;
};

TEST_F(XlsIndexTest, AnUpdatedWorkbookIsFoundByTheCellsOfEverySheet) {
  ASSERT_TRUE(Run(2));
  EXPECT_EQ(Find("plainword"), Names{tree_ + "notes.txt"});
  const std::string book = tree_ + "cells.xls";
  fs::copy_file(std::string(DESKSEEK_FIXTURES) + "/excel/cell_kinds.xls", book);
  ASSERT_TRUE(Run(3));
  for (const char* word : {
           "numberword", "123456789012", "45366",  // Numbers: a text, a number, a date
           "kiwifruit", "bigger", "1235",          // Formulas: text results, a number result
           "8th",                                  // a shared formula's text result
           "artichoke", "brûlée", "Ελληνικά",      // Words
       }) {
    EXPECT_EQ(Find(word), Names{book}) << word;
  }
  EXPECT_TRUE(Find("formulaword").empty());
}

}  // namespace
