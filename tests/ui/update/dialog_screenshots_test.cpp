// Pictures of the update offer and of the About box for the README, taken
// by tools/screenshots.sh under Xvfb: the offer as a check against a local
// server brings it up, labelled from the language table. Without
// $DESKSEEK_SCREENSHOT_DIR the test is skipped.
#include <gtest/gtest.h>

#include <QTest>

#include <cstdlib>

#include "test_support/local_http_server.h"
#include "test_support/qt_app.h"
#include "test_support/qt_wait.h"
#include "test_support/temp_dir.h"
#include "ui/dialogs/about_form.h"
#include "ui/dialogs/center_control.h"
#include "ui/lang/my_lang.h"
#include "ui/update/my_prog_update.h"
#include "ui/update/my_update_prog_dialog.h"

namespace {

TEST(DialogScreenshots, TheUpdateOfferAndTheAboutBox) {
  const char* dir = std::getenv("DESKSEEK_SCREENSHOT_DIR");
  if (dir == nullptr) GTEST_SKIP() << "DESKSEEK_SCREENSHOT_DIR is not set";
  deskseek::test::QtApp();
  LanguageText() = BuiltInLanguageTable();
  const QString folder = QString::fromUtf8(dir) + "/";

  deskseek::test::LocalHttpServer server;
  server.Serve(200, "2.6.0.1;http://127.0.0.1/deskseek-2.6.0.1.deb");
  TempDir program;
  TMyProgUpdateDeps deps;
  deps.CheckType = [] { return 2; };
  deps.ProgramFolder = QString::fromStdString(program.str());
  deps.IsInternetConnected = [] { return true; };
  bool saved = false;
  deps.ShowOffer = [&](TMyUpdateProgDialog& Dialog) {
    SetFormLanguage(&Dialog);
    Dialog.adjustSize();
    CenterControl(Dialog);
    Dialog.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&Dialog));
    QTest::qWait(200);
    saved = Dialog.grab().save(folder + "update_offer.png");
    return TMyUpdateProgDialog::kResultCancel;
  };
  TMyProgUpdate updater(std::move(deps), "ZELMAR Quarrix", "2.5.4.9", server.Url(),
                        "http://127.0.0.1/whatsnew.html");
  bool ended = false;
  QObject::connect(&updater, &TMyProgUpdate::CheckEnded, [&ended] { ended = true; });
  updater.Check(true);
  ASSERT_TRUE(deskseek::test::WaitUntil([&ended] { return ended; }));
  EXPECT_TRUE(saved);

  TForm2 about;
  SetFormLanguage(&about);
  about.SetTitle("ZELMAR Quarrix Beta 2.5.4.9");
  about.adjustSize();
  CenterControl(about);
  about.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
  QTest::qWait(200);
  EXPECT_TRUE(about.grab().save(folder + "about_box.png"));
}

}  // namespace
