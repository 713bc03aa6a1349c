// librtfplain.so as the program uses it: the one export found by name, the
// stop event "zelmar_indx_thread_state" polled during a conversion, and the
// library loaded and freed per document without keeping the event alive.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/named_event.h"
#include "rtfplain_binding.h"

namespace {

using platform::NamedEvent;
using rtfplain_test::RtfPlain;

constexpr char kStopEvent[] = "zelmar_indx_thread_state";

TEST(RtfPlainLibrary, ExportsOnlyTheDecoratedConverterName) {
  void* handle = dlopen(rtfplain_test::LibraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  EXPECT_NE(dlsym(handle, "_convertrtftotext$8"), nullptr);
  EXPECT_EQ(dlsym(handle, "_convertrtftotext"), nullptr);
  EXPECT_EQ(dlsym(handle, "ConvertRtfToTextExport"), nullptr);
  EXPECT_EQ(dlsym(handle, "_ZN8rtfplain16ConvertRtfToTextEPKcS1_"), nullptr)
      << "internals stay hidden";
  dlclose(handle);
}

TEST(RtfPlainLibrary, ASignalledStopEventLetsTheConversionRun) {
  NamedEvent run = NamedEvent::Create(kStopEvent, true, true);
  RtfPlain lib;
  ASSERT_TRUE(lib.Loaded()) << lib.Error();
  EXPECT_EQ(lib.ConvertBytes("{\\rtf1 Hello\\par World}"), "Hello\r\nWorld");
}

TEST(RtfPlainLibrary, AResetStopEventBeforeTheCallLeavesTheOutputEmpty) {
  NamedEvent run = NamedEvent::Create(kStopEvent, true, true);
  run.Reset();
  RtfPlain lib;
  ASSERT_TRUE(lib.Loaded()) << lib.Error();
  TempDir dir;
  rtfplain_test::WriteFile(dir.str() + "in.rtf", "{\\rtf1 Hello\\par World}");
  EXPECT_EQ(lib.Convert(dir.str() + "in.rtf", dir.str() + "out.txt"), 0);
  ASSERT_TRUE(std::filesystem::exists(dir.path() / "out.txt"));
  EXPECT_EQ(rtfplain_test::ReadFile(dir.str() + "out.txt"), "");
  // Signalled again, the same loaded library converts in full.
  run.Set();
  EXPECT_EQ(lib.ConvertBytes("{\\rtf1 Hello}"), "Hello");
}

TEST(RtfPlainLibrary, AnEventCreatedAfterTheLibraryFirstLookedIsFound) {
  RtfPlain lib;
  ASSERT_TRUE(lib.Loaded()) << lib.Error();
  EXPECT_EQ(lib.ConvertBytes("abc"), "abc");  // no event: nothing stops
  NamedEvent run = NamedEvent::Create(kStopEvent, true, false);
  EXPECT_EQ(lib.ConvertBytes("abc"), "");
  run.Set();
  EXPECT_EQ(lib.ConvertBytes("abc"), "abc");
}

// The state of a thread of this process as /proc shows it: the number of the
// system call it is in (-1 when running, or unknown).
long CurrentSyscall(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
  long number = -1;
  if (!(in >> number)) return -1;
  return number;
}

TEST(RtfPlainLibrary, AStopDuringTheConversionKeepsTheTextWrittenSoFar) {
  NamedEvent run = NamedEvent::Create(kStopEvent, true, true);
  RtfPlain lib;
  ASSERT_TRUE(lib.Loaded()) << lib.Error();
  TempDir dir;
  const std::string fifo = dir.str() + "in.rtf";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

  std::atomic<pid_t> converter_tid{0};
  std::thread converter([&] {
    converter_tid = static_cast<pid_t>(syscall(SYS_gettid));
    lib.Convert(fifo, dir.str() + "out.txt");
  });
  int fd = open(fifo.c_str(), O_WRONLY);  // waits for the converter to open it
  ASSERT_GE(fd, 0);
  const std::string first = "{\\rtf1 Hello\\par ";
  ASSERT_EQ(write(fd, first.data(), first.size()), static_cast<ssize_t>(first.size()));
  // Wait until the converter has taken every byte and blocks reading again:
  // then the first part is converted.
  for (int i = 0; i < 20000; ++i) {
    int unread = 0;
    if (CurrentSyscall(converter_tid) == SYS_read && ::ioctl(fd, FIONREAD, &unread) == 0 &&
        unread == 0) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  run.Reset();
  const std::string rest = "World\\par More}";
  ASSERT_EQ(write(fd, rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
  close(fd);
  converter.join();
  // The converter was waiting for the byte after "\par " when the stop came:
  // that byte is still written, then the conversion ends.
  EXPECT_EQ(rtfplain_test::ReadFile(dir.str() + "out.txt"), "Hello\r\nW");
}

TEST(RtfPlainLibrary, LoadingAndFreeingPerDocumentReleasesTheEventHandle) {
  NamedEvent run = NamedEvent::Create(kStopEvent, true, true);
  const long before = NamedEvent::HolderCount(kStopEvent);
  ASSERT_EQ(before, 1);
  for (int i = 0; i < 200; ++i) {
    RtfPlain lib;
    ASSERT_TRUE(lib.Loaded()) << lib.Error();
    ASSERT_EQ(lib.ConvertBytes("{\\rtf1 doc}"), "doc");
    ASSERT_EQ(lib.ConvertBytes("{\\rtf1 again}"), "again");
    EXPECT_EQ(NamedEvent::HolderCount(kStopEvent), before + 1)
        << "one kept handle, not one per call";
    lib.Unload();
    ASSERT_EQ(dlopen(rtfplain_test::LibraryPath().c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr)
        << "the library stays loaded after it was freed";
    ASSERT_EQ(NamedEvent::HolderCount(kStopEvent), before) << "after " << i + 1 << " loads";
  }
  // With the program's handle closed too, the event is gone.
  run.Close();
  EXPECT_EQ(NamedEvent::HolderCount(kStopEvent), 0);
  EXPECT_FALSE(NamedEvent::Open(kStopEvent).Valid());
}

}  // namespace
