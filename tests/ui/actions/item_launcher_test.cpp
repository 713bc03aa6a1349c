#include "ui/actions/item_launcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "platform/main_dispatcher.h"
#include "test_support/qt_app.h"
#include "test_support/temp_dir.h"

namespace {

// The real launcher hands each value to the program as one argument: a file
// name with blanks, quotes, a leading dash and shell characters is created
// exactly as given, and nothing of it runs as a command.
TEST(DesktopLauncherTest, EachValueReachesTheProgramAsOneArgument) {
  deskseek::test::QtApp();
  TempDir dir;
  const std::string odd = dir.str() + "-a \"b\" 'c' $(touch x); d";
  TDesktopLauncher launcher;
  ASSERT_TRUE(launcher.Start({"touch", "--", odd}));
  EXPECT_TRUE(platform::WaitServingMainThread([&] { return std::filesystem::exists(odd); },
                                              std::chrono::seconds(30)));
  EXPECT_FALSE(launcher.Start({}));
  EXPECT_FALSE(launcher.Start({"deskseek-no-such-program-here"}));
}

}  // namespace
