// The tests' door into indexing with the whole engine: the crawler wired to
// the engine the way the tests want it, the folders to index, an indexing
// run to its end, and the searches of the search door (search_door.h) on
// what it indexed.
//
// The test wiring gives the crawler the engine's live-queue lock, its user
// list with that list's lock and its changed-document test, and, when the
// test passes one, a maker of container readers; it leaves out the folder
// monitors' callback, the live job's start, the rescan after lost changes,
// the unwatched-folder notice and the Outlook Express store watcher, so a
// test's run indexes the folders and nothing else reacts to them.
#pragma once

#include <chrono>
#include <memory>
#include <string>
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
  TIndxSpiderLinks links;
  links.FlashLock = &Engine.FlashListLock;
  links.UserList = Engine.UserList();
  links.UserLock = Engine.UserListLock();
  links.FlashIfDocChanged = [&Engine](const TSpiderFile& Doc) {
    return Engine.FlashIfDocChanged(Doc);
  };
  links.ArchFactory = std::move(ArchFactory);
  return links;
}

// Replaces Engine's crawler by one with the test wiring.
inline void WireTestSpider(TIndxEngine& Engine, TArchSpiderFactory ArchFactory = {}) {
  Engine.Spider = std::make_unique<TINDXSPIDER>(&Engine.Config(),
                                                TestSpiderLinks(Engine, std::move(ArchFactory)));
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
