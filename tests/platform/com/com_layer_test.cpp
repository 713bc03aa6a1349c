// The COM layer: Guid text, BSTR layout, Variant ownership, the registration
// keys and their lookups, the server loader's path rule.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <string>

#include "platform/com/bstr.h"
#include "platform/com/com_registry.h"
#include "platform/com/com_server_library.h"
#include "platform/com/connection_point.h"
#include "platform/com/guid.h"
#include "platform/com/variant.h"
#include "platform/little_endian.h"
#include "platform/registry.h"
#include "test_support/temp_dir.h"

using namespace platform::com;

namespace {

// Exercises the COM layer from its value types up to the server loader. Guid text and BSTR
// conversion are checked by round trips, while Variant and the sink list are checked through the
// reference count of a Counted object on the stack. The registry tests work on keys under a
// temporary directory and look up what they have just registered, and the loader test covers only
// loads that must fail. kSample is the class id shared by the text, registry and loader tests.
constexpr Guid kSample{
    0xC7B8B9AE, 0x1067, 0x4CD5, {0x90, 0x57, 0x1F, 0x34, 0xCF, 0xA3, 0x7A, 0x7A}};

TEST(ComGuid, TextRoundTripAndRejects) {
  EXPECT_EQ(GuidToString(kSample), "{C7B8B9AE-1067-4CD5-9057-1F34CFA37A7A}");
  auto back = GuidFromString("{c7b8b9ae-1067-4cd5-9057-1f34cfa37a7a}");
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, kSample);
  // Each string breaks one rule: the braces, the number of digits, the dash as separator, hex
  // digits only, and the place of the dashes. The last one keeps the full length of 38 characters,
  // so a length check alone would accept it.
  for (const char* bad :
       {"", "C7B8B9AE-1067-4CD5-9057-1F34CFA37A7A", "{C7B8B9AE-1067-4CD5-9057-1F34CFA37A7}",
        "{C7B8B9AE-1067-4CD5-9057X1F34CFA37A7A}", "{G7B8B9AE-1067-4CD5-9057-1F34CFA37A7A}",
        "{C7B8B9AE1-067-4CD5-9057-1F34CFA37A7A}"})
    EXPECT_FALSE(GuidFromString(bad)) << bad;
}

TEST(ComBstr, LengthPrefixedUtf16WithTerminator) {
  BSTR s = SysAllocStringUtf8("A\xC3\xA9\xF0\x9F\x98\x80");  // A, e-acute, one astral character
  ASSERT_NE(s, nullptr);
  // Four units: A, U+00E9 and a surrogate pair; the prefix holds the bytes.
  EXPECT_EQ(SysStringLen(s), 4u);
  // The prefix sits in the four bytes before the pointer and counts bytes without the terminator:
  // 4 units * 2 = 8, not 10.
  EXPECT_EQ(platform::le::Get32(reinterpret_cast<const uint8_t*>(s) - 4), 8u);
  EXPECT_EQ(s[0], u'A');
  EXPECT_EQ(s[1], u'\u00E9');
  // U+1F600 less 0x10000 is 0xF600. Its upper ten bits, 0x3D, are added to 0xD800 and its lower
  // ten, 0x200, to 0xDC00.
  EXPECT_EQ(s[2], 0xD83D);
  EXPECT_EQ(s[3], 0xDE00);
  EXPECT_EQ(s[4], 0);
  EXPECT_EQ(BstrToUtf8(s), "A\xC3\xA9\xF0\x9F\x98\x80");
  SysFreeString(s);
  // A null BSTR is valid input and reads as a string of length zero.
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(BstrToUtf8(nullptr), "");
  // A lone surrogate comes out as U+FFFD.
  EXPECT_EQ(Utf16ToUtf8(u"\xD800x"), "\xEF\xBF\xBDx");
}

// An object that counts its references, to see what Variant and the sink
// list hold.
class Counted final : public IDispatch {
 public:
  // Follows the COM contract: a successful query hands out a new reference that the caller must
  // release, and a failed one clears the output pointer.
  HResult QueryInterface(const Guid& iid, void** out) override {
    if (iid == IID_IUnknown || iid == IID_IDispatch) {
      *out = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  uint32_t AddRef() override { return ++refs; }
  // Never deletes, so the object can live on the stack and refs can still be read after the last
  // holder lets go.
  uint32_t Release() override { return --refs; }
  HResult Invoke(DispId id, uint16_t, DispParams& p, Variant*) override {
    last_id = id;
    last_args = p.Args.size();
    return S_OK;
  }
  // Starts at 1 for the test's own reference; anything above that is held by the code under test.
  uint32_t refs = 1;
  DispId last_id = 0;
  size_t last_args = 0;
};

TEST(ComVariant, OwnsItsStringAndOneReference) {
  Counted obj;
  {
    Variant v = DispatchVariant(&obj);
    // One reference is the test's and one is the Variant's own. A copy adds another, while a move
    // hands over the existing one and leaves the count at 3.
    EXPECT_EQ(obj.refs, 2u);
    Variant copy = v;
    EXPECT_EQ(obj.refs, 3u);
    Variant moved = std::move(copy);
    EXPECT_EQ(obj.refs, 3u);
    EXPECT_EQ(DispatchOf(moved), &obj);
    moved = Variant::String("text");
    // Assigning a string over the moved-to Variant must first release the object it held, so only
    // v still counts.
    EXPECT_EQ(obj.refs, 2u);
    Variant s2 = moved;
    // Copies must not share the buffer, since each Variant frees its own string when it is
    // destroyed.
    EXPECT_NE(s2.Str(), moved.Str());
    EXPECT_EQ(s2.Utf8(), "text");
    EXPECT_EQ(DispatchOf(Variant::Int(3)), nullptr);
  }
  EXPECT_EQ(obj.refs, 1u);
}

TEST(ComConnectionPoint, SinkListAdvisesFiresAndUnadvises) {
  Counted sink;
  ConnectionPointSinks sinks;
  uint32_t a = 0, b = 0;
  ASSERT_EQ(sinks.Add(&sink, IID_IDispatch, &a), S_OK);
  ASSERT_EQ(sinks.Add(&sink, IID_IDispatch, &b), S_OK);
  // The same sink added twice gives two separate connections, each with its own cookie and
  // reference: 1 + 2 = 3.
  EXPECT_NE(a, b);
  EXPECT_EQ(sink.refs, 3u);
  sinks.Fire(0xF001, {Variant::Int(1)});
  EXPECT_EQ(sink.last_id, 0xF001);
  EXPECT_EQ(sink.last_args, 1u);
  EXPECT_EQ(sinks.Remove(a), S_OK);
  // A spent cookie is refused and must not release anything again; the second connection stays
  // until b is removed.
  EXPECT_EQ(sinks.Remove(a), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(sinks.Remove(b), S_OK);
  EXPECT_EQ(sink.refs, 1u);
}

class ComRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The variable is set before the caches are reset, so that lookups in the test go to the
    // temporary registry. TearDown undoes it in the same order.
    setenv("DESKSEEK_REGISTRY", (tmp_.str() + "registry").c_str(), 1);
    platform::ResetRegistryCaches();
    lib_ = tmp_.str() + "libserver.so";
    // One byte is enough: the registry lookups test the path and never load the file.
    std::ofstream(lib_) << "x";
  }
  void TearDown() override {
    unsetenv("DESKSEEK_REGISTRY");
    platform::ResetRegistryCaches();
  }
  // Builds the same registration on every call, so the keys listed by InprocServerKeys match those
  // that were registered and later removed.
  InprocServerRegistration Reg() const {
    InprocServerRegistration r;
    r.Clsid = kSample;
    r.ProgId = "Sample.server";
    r.Description = "sample Object";
    r.LibraryPath = lib_;
    r.TypeLib = Guid{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    r.TypeLibHelp = "sample Library";
    r.Interfaces = {{Guid{9, 9, 9, {9, 9, 9, 9, 9, 9, 9, 9}}, "ISample"}};
    return r;
  }
  TempDir tmp_;
  std::string lib_;
};

TEST_F(ComRegistryTest, RegisterLookUpUnregisterLeavesOtherKeys) {
  using platform::RegAccess;
  using platform::RegRoot;
  // Neighbouring keys, one of them under the shared CLSID parent, are made first to show that
  // unregistering removes only its own entries.
  ASSERT_TRUE(platform::RegKey::Open(RegRoot::ClassesRoot, "CLSID\\{OTHER}", RegAccess::Create));
  ASSERT_TRUE(platform::RegKey::Open(RegRoot::ClassesRoot, "Other.prog", RegAccess::Create));
  ASSERT_TRUE(RegisterInprocServer(Reg()));
  for (const std::string& key : InprocServerKeys(Reg()))
    EXPECT_TRUE(platform::RegKeyExists(RegRoot::ClassesRoot, key)) << key;
  auto inproc = platform::RegKey::Open(RegRoot::ClassesRoot,
                                       "CLSID\\" + GuidToString(kSample) + "\\InprocServer32",
                                       RegAccess::ReadOnly);
  ASSERT_TRUE(inproc);
  EXPECT_EQ(inproc->ReadString("ThreadingModel"), "Apartment");

  auto clsid = ClsidFromProgId("Sample.server");
  ASSERT_TRUE(clsid);
  EXPECT_EQ(*clsid, kSample);
  EXPECT_EQ(InprocServerPath(kSample), lib_);

  ASSERT_TRUE(UnregisterInprocServer(Reg()));
  for (const std::string& key : InprocServerKeys(Reg()))
    EXPECT_FALSE(platform::RegKeyExists(RegRoot::ClassesRoot, key)) << key;
  EXPECT_TRUE(platform::RegKeyExists(RegRoot::ClassesRoot, "CLSID\\{OTHER}"));
  EXPECT_TRUE(platform::RegKeyExists(RegRoot::ClassesRoot, "Other.prog"));
  EXPECT_FALSE(ClsidFromProgId("Sample.server"));
}

TEST_F(ComRegistryTest, InprocServerIsAnAbsoluteRegularFileOnly) {
  struct Case {
    std::string path;
    bool found;
  };
  const Case cases[] = {{lib_, true},
                        {"libserver.so", false},
                        {tmp_.str(), false},
                        {tmp_.str() + "missing.so", false}};
  for (const Case& c : cases) {
    // Registering again in each pass restores a complete set of keys, so a case does not depend on
    // the path the previous one wrote.
    ASSERT_TRUE(RegisterInprocServer(Reg()));
    auto key = platform::RegKey::Open(platform::RegRoot::ClassesRoot,
                                      "CLSID\\" + GuidToString(kSample) + "\\InprocServer32",
                                      platform::RegAccess::ReadWrite);
    ASSERT_TRUE(key);
    ASSERT_TRUE(key->WriteString("", c.path));
    // A rejected path comes back as no value, although the key itself exists and holds text.
    EXPECT_EQ(InprocServerPath(kSample).has_value(), c.found) << c.path;
  }
}

TEST(ComServerLibrary, RefusesRelativePathsAndLibrariesWithoutTheExports) {
  ComServerLibrary lib;
  EXPECT_FALSE(lib.Load("libZMOffPlug.so"));
  EXPECT_FALSE(lib.IsLoaded());
  // A real library that is no COM server.
  EXPECT_FALSE(lib.Load(std::string(DESKSEEK_BIN_DIR) + "/libdsplatform.so"));
  EXPECT_FALSE(lib.IsLoaded());
  // With nothing loaded, the answer is S_FALSE rather than permission to unload.
  EXPECT_EQ(lib.CanUnloadNow(), S_FALSE);
  // Starts out non-null, so the last check proves that a failed GetClassObject clears the pointer.
  void* out = &lib;
  EXPECT_EQ(lib.GetClassObject(kSample, IID_IUnknown, &out), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(out, nullptr);
}

}  // namespace
