/*
 * Builds one engine in the test environment and checks the index it creates and its initial state.
 */
#include "pipeline/indx_engine.h"

#include <gtest/gtest.h>

#include "pipeline/conf_test_env.h"

namespace {

class IndxEngineTest : public ConfTestEnv {};

TEST_F(IndxEngineTest, ConstructionCreatesIndexOne) {
  std::string name;
  // The constructor writes the chosen index name back into this variable.
  TIndxEngine engine(name, {});
  EXPECT_EQ(name, "1");
  EXPECT_TRUE(Exists(program_ + "INDX/1_i"));
  EXPECT_TRUE(engine.Indx_Connected());
  EXPECT_EQ(engine.WorkMode.load(), 2);
}

}  // namespace
