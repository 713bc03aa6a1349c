// Registering the add-in library and its Outlook entry, and what the
// library exports.
#include <limits.h>
#include <stdlib.h>

#include <cstdio>
#include <set>

#include "addin/addin_ids.h"
#include "addin/outlook_host_test.h"
#include "platform/com/com_registry.h"

namespace {

using platform::RegRoot;

// The class, ProgID, type library and interface come from the add-in's own constants.
// InprocServerKeys turns this description into the list of keys that must exist after installing
// and be gone after uninstalling, so a new interface of the library has to be added here too.
platform::com::InprocServerRegistration AddInKeys() {
  platform::com::InprocServerRegistration r;
  r.Clsid = addin::CLSID_addin;
  r.ProgId = addin::kProgId;
  r.TypeLib = addin::LIBID_ZMOffPlug;
  r.TypeLibVersion = addin::kLibraryVersion;
  r.Interfaces = {{addin::IID_Iaddin, "Iaddin"}};
  return r;
}

// Resolves symbolic links and relative parts. It gives an empty text when the path cannot be
// resolved, so a library that is not there cannot match a registered path.
std::string RealPath(const std::string& path) {
  char buf[PATH_MAX];
  return realpath(path.c_str(), buf) ? buf : "";
}

TEST_F(OutlookHostTest, InstallWritesTheClassWithTheLibrarysOwnPathAndUninstallRemovesExactlyIt) {
  // Keys of others beside and below the same parents.
  ASSERT_TRUE(platform::RegKey::Open(RegRoot::ClassesRoot,
                                     "CLSID\\{00000000-0000-0000-0000-000000000001}",
                                     platform::RegAccess::Create));
  ASSERT_TRUE(platform::RegKey::Open(RegRoot::ClassesRoot, "Other.addin\\CLSID",
                                     platform::RegAccess::Create));
  ASSERT_TRUE(platform::RegKey::Open(RegRoot::CurrentUser,
                                     "Software\\Microsoft\\Office\\Outlook\\Addins\\Other.addin",
                                     platform::RegAccess::Create));

  Install();
  // The host is another process and has just changed the store, so what this process has cached
  // must go before it reads the keys.
  platform::ResetRegistryCaches();
  for (const std::string& key : platform::com::InprocServerKeys(AddInKeys()))
    EXPECT_TRUE(platform::RegKeyExists(RegRoot::ClassesRoot, key)) << key;
  auto clsid = platform::com::ClsidFromProgId("ZMOffPlug.addin");
  ASSERT_TRUE(clsid);
  // Spelled out instead of taken from the constants, so that a changed class id fails here even
  // though AddInKeys would follow it.
  EXPECT_EQ(platform::com::GuidToString(*clsid), "{C7B8B9AE-1067-4CD5-9057-1F34CFA37A7A}");
  EXPECT_EQ(platform::com::InprocServerPath(*clsid), RealPath(kAddInLibrary));
  auto inproc = platform::RegKey::Open(
      RegRoot::ClassesRoot, "CLSID\\{C7B8B9AE-1067-4CD5-9057-1F34CFA37A7A}\\InprocServer32",
      platform::RegAccess::ReadOnly);
  ASSERT_TRUE(inproc);
  EXPECT_EQ(inproc->ReadString("ThreadingModel"), "Apartment");
  auto entry = platform::RegKey::Open(
      RegRoot::CurrentUser, "Software\\Microsoft\\Office\\Outlook\\Addins\\ZMOffPlug.addin",
      platform::RegAccess::ReadOnly);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->ReadInteger("LoadBehavior"), 3);

  ASSERT_EQ(RunHost({"--uninstall", kAddInLibrary}), 0);
  platform::ResetRegistryCaches();
  for (const std::string& key : platform::com::InprocServerKeys(AddInKeys()))
    EXPECT_FALSE(platform::RegKeyExists(RegRoot::ClassesRoot, key)) << key;
  EXPECT_FALSE(platform::RegKeyExists(
      RegRoot::CurrentUser, "Software\\Microsoft\\Office\\Outlook\\Addins\\ZMOffPlug.addin"));
  EXPECT_TRUE(platform::RegKeyExists(RegRoot::ClassesRoot,
                                     "CLSID\\{00000000-0000-0000-0000-000000000001}"));
  EXPECT_TRUE(platform::RegKeyExists(RegRoot::ClassesRoot, "Other.addin\\CLSID"));
  EXPECT_TRUE(platform::RegKeyExists(RegRoot::CurrentUser,
                                     "Software\\Microsoft\\Office\\Outlook\\Addins\\Other.addin"));
}

TEST_F(OutlookHostTest, AnAddInWhoseLibraryIsNotAnAbsoluteRegularFileIsNotLoaded) {
  Install();
  // The first is a bare file name, hence not absolute; the second is absolute but names a folder.
  for (const std::string& path : {std::string("libZMOffPlug.so"), tmp_.str()}) {
    auto key = platform::RegKey::Open(
        RegRoot::ClassesRoot, "CLSID\\{C7B8B9AE-1067-4CD5-9057-1F34CFA37A7A}\\InprocServer32",
        platform::RegAccess::ReadWrite);
    ASSERT_TRUE(key);
    ASSERT_TRUE(key->WriteString("", path));
    Start(kTwoStores);
    EXPECT_EQ(Lines("loaded ").size(), 0u) << path;
    EXPECT_EQ(Lines("skip ZMOffPlug.addin no library").size(), 1u) << path;
    EXPECT_EQ(Stop(), 0);
    // Both are reset together: seen_ is an index into lines_, and the counts of the next round
    // must not include this round's lines.
    lines_.clear();
    seen_ = 0;
  }
}

TEST(AddInLibrary, ExportsTheFourServerEntryPointsOnly) {
  FILE* nm = popen(("nm -D --defined-only " + kAddInLibrary + " 2>/dev/null").c_str(), "r");
  ASSERT_NE(nm, nullptr);
  std::set<std::string> names;
  char line[1024];
  while (fgets(line, sizeof line, nm)) {
    std::string l(line);
    while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
    // The symbol's name is the last word of a line. On a line without a space rfind gives npos,
    // and npos + 1 is 0, so the whole line is kept.
    names.insert(l.substr(l.rfind(' ') + 1));
  }
  // Skips only when nm failed and listed nothing. A run that succeeds with no names still goes on
  // to the comparison and fails it.
  if (pclose(nm) != 0 && names.empty()) GTEST_SKIP() << "nm (binutils) is not installed";
  EXPECT_EQ(names, (std::set<std::string>{"DllCanUnloadNow", "DllGetClassObject",
                                          "DllRegisterServer", "DllUnregisterServer"}));
}

}  // namespace
