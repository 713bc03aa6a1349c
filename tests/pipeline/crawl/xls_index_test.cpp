// A workbook written by LibreOffice, crawled by an update run of job 1, is
// found by the texts, numbers and formula results of each of its sheets.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "pipeline/conf_test_env.h"
#include "pipeline/control/indx_engine.h"
#include "test_support/index_door.h"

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
    engine_ = StartTestEngine();
    ASSERT_TRUE(engine_->Store().Indx_Connected());
    SetIndexedFormats(engine_->Config(), {{1, 3, ".txt"}, {1, 2, ".xls"}});
    SetIndexedFolders(engine_->Config(), {tree_});
    WireTestSpider(*engine_);
  }
  void TearDown() override {
    engine_.reset();
    ConfTestEnv::TearDown();
  }

  bool Run(int mode) { return RunIndexJob(*engine_, mode); }

  Names Find(const std::string& query) { return FoundNames(*engine_, query); }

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
