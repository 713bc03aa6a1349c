// The first run over a new index: while it goes on the index counts as being
// built (the result list's no-result page says so), its saves in the middle
// of the run are announced so that the window can search again, and what
// the run has indexed is found before its end. A run over an index that
// already holds documents is not a first run.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "pipeline/conf_test_env.h"
#include "pipeline/control/indx_engine.h"
#include "test_support/index_door.h"

namespace {

namespace fs = std::filesystem;
using Names = std::set<std::string>;

class FirstRunTest : public ConfTestEnv {
 protected:
  void SetUp() override {
    ConfTestEnv::SetUp();
    tree_ = tmp_.str() + "tree/";
    fs::create_directories(tree_);
    // The crawl takes them in name order.
    WriteFile(tree_ + "0big.txt", "firstword " + DistinctWordsText("a", 45000));
    WriteFile(tree_ + "1big.txt", "secondword " + DistinctWordsText("b", 45000));
    engine_ = StartTestEngine();
    ASSERT_TRUE(engine_->Store().Indx_Connected());
    SetIndexedFormats(engine_->Config(), {{1, 3, ".txt"}});
    SetIndexedFolders(engine_->Config(), {tree_});
    WireTestSpider(*engine_);
    // Each save in the middle of a run: whether the index counted as being
    // built then, and what a search found at that moment.
    engine_->Store().OnWordsSaved = [this] {
      Save save;
      save.being_built = engine_->IndexBeingBuilt();
      save.first = FoundNames(*engine_, "firstword");
      saves_.push_back(save);
    };
  }
  void TearDown() override {
    engine_.reset();
    ConfTestEnv::TearDown();
  }

  struct Save {
    bool being_built = false;
    Names first;
  };
  std::string tree_;
  std::unique_ptr<TIndxEngine> engine_;
  std::vector<Save> saves_;
};

TEST_F(FirstRunTest, TheIndexIsBeingBuiltUntilTheFirstRunEndsAndItsSavesAreAnnounced) {
  EXPECT_FALSE(engine_->IndexBeingBuilt());
  ASSERT_TRUE(RunIndexJob(*engine_, 3));
  // Memory filled in each big document: at least two saves in the run.
  ASSERT_GE(saves_.size(), 2u);
  for (const Save& s : saves_) EXPECT_TRUE(s.being_built);
  // The first save came in the middle of the first document; by the last
  // one the first document was complete and found.
  EXPECT_TRUE(saves_.front().first.empty());
  EXPECT_EQ(saves_.back().first, Names{tree_ + "0big.txt"});
  EXPECT_FALSE(engine_->IndexBeingBuilt());
  EXPECT_EQ(FoundNames(*engine_, "secondword"), Names{tree_ + "1big.txt"});

  // An update over the index that now holds documents is no first run.
  saves_.clear();
  WriteFile(tree_ + "2big.txt", "thirdword " + DistinctWordsText("c", 45000));
  ASSERT_TRUE(RunIndexJob(*engine_, 3));
  ASSERT_GE(saves_.size(), 1u);
  for (const Save& s : saves_) EXPECT_FALSE(s.being_built);

  // A rebuild empties the index: it is being built again.
  saves_.clear();
  ASSERT_TRUE(RunIndexJob(*engine_, 2));
  ASSERT_GE(saves_.size(), 1u);
  EXPECT_TRUE(saves_.front().being_built);
}

// A new index whose first run is armed to start in a few seconds is being
// built already: the list does not say that nothing matches.
TEST_F(FirstRunTest, ANewIndexWaitingForItsFirstRunIsBeingBuilt) {
  engine_->SetRunTimers(false, true);
  EXPECT_TRUE(engine_->IndexBeingBuilt());
  engine_->StopRunTimers();
  EXPECT_FALSE(engine_->IndexBeingBuilt());
  // After a run the index is no longer new, whatever the timers say.
  ASSERT_TRUE(RunIndexJob(*engine_, 3));
  engine_->SetRunTimers(false, true);
  EXPECT_FALSE(engine_->IndexBeingBuilt());
  engine_->StopRunTimers();
}

}  // namespace
