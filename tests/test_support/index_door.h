// The tests' door into indexing with the whole engine (the store alone has
// its own, store_door.h): an engine started for a test, the formats and the
// folders it indexes, its crawler wired the way the tests want it, an
// indexing run to its end, and the searches of the search door
// (search_door.h) on what it indexed.
//
// The test wiring gives the crawler the engine's indexing links
// (TIndxEngine::IndexingLinks: the live-queue lock, the user list with that
// list's lock and the changed-document test) and, when the test passes one,
// a maker of container readers; it leaves out the engine's reactions (the
// folder monitors' callback, the live job's start, the rescan after lost
// changes, the unwatched-folder notice, the Outlook Express store watcher),
// so a test's run indexes the folders and nothing else reacts to them.
#pragma once

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pipeline/config/indx_conf.h"
#include "pipeline/control/indx_engine.h"
#include "pipeline/control/indx_thread.h"
#include "pipeline/crawl/indx_spider.h"
#include "readers/arch_spider_iface.h"
#include "test_support/search_door.h"

// The test wiring of Engine's crawler (see above).
inline TIndxSpiderLinks TestSpiderLinks(TIndxEngine& Engine, TArchSpiderFactory ArchFactory = {}) {
  TIndxSpiderLinks links = Engine.IndexingLinks();
  links.ArchFactory = std::move(ArchFactory);
  return links;
}

// Replaces Engine's crawler by one with the test wiring.
inline void WireTestSpider(TIndxEngine& Engine, TArchSpiderFactory ArchFactory = {}) {
  Engine.Spider = std::make_unique<TINDXSPIDER>(&Engine.Config(),
                                                TestSpiderLinks(Engine, std::move(ArchFactory)));
}

// An engine as the program starts it on the test's program folder (index "1"
// found or made and connected; its name goes to IndexName when given), with
// its run timers stopped: the test's runs are its own, and no update armed
// for start-up joins them.
inline std::unique_ptr<TIndxEngine> StartTestEngine(TIndxEngineOptions Options = {},
                                                    std::string* IndexName = nullptr) {
  std::string name;
  auto engine = std::make_unique<TIndxEngine>(name, std::move(Options));
  engine->StopRunTimers();
  if (IndexName) *IndexName = name;
  return engine;
}

// One format a run indexes: its category, its format and its extensions.
struct TIndexedFormat {
  int32_t Category;
  int32_t Format;
  std::string_view Exts;
};

// Only Formats are indexed, every other format is passed over.
inline void SetIndexedFormats(TINDXCONF& Conf, std::initializer_list<TIndexedFormat> Formats) {
  Conf.Categories.clear();
  for (const TIndexedFormat& f : Formats) Conf.SetFormatExts(f.Category, f.Format, f.Exts);
  Conf.BuildExtTable();
}

// The folders the crawler walks, in this order.
inline void SetIndexedFolders(TINDXCONF& Conf, std::vector<std::string> Folders) {
  Conf.Dirs = std::move(Folders);
  Conf.DirCount = static_cast<int32_t>(Conf.Dirs.size());
}

// Saves Folders as the indexed folders of the program's configuration file,
// so that an engine started afterwards walks only them (the default, the
// home folder, would index and watch the whole of $HOME); false when the file
// could not be read or written.
inline bool SaveIndexedFolders(std::vector<std::string> Folders) {
  TINDXCONF conf(true);
  const bool loaded = conf.LoadFromFile(0, false, false);
  SetIndexedFolders(conf, std::move(Folders));
  return conf.SaveToFile() && loaded;
}

// A text of Count distinct words (Prefix, a number, "y"), one line; 45,000
// of them fill the memory's 40,000 word rows in the middle of a document, so
// that its run saves its words there.
inline std::string DistinctWordsText(const std::string& Prefix, int Count) {
  std::string text;
  for (int i = 0; i < Count; ++i) text += Prefix + std::to_string(i) + "y ";
  return text;
}

// Runs indexing job 1 of index "1" in Mode (2 rebuild, 3 update) to its end;
// false when it could not start or did not end within two minutes.
inline bool RunIndexJob(TIndxEngine& Engine, int Mode) {
  std::shared_ptr<TINDXThread> job = Engine.New_Indx_Run(false, "1", Mode, false);
  return job && job->WaitFor(std::chrono::minutes(2));
}
