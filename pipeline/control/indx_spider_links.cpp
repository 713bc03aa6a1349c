// TIndxEngine: what the engine hands its crawler (TIndxSpiderLinks).
#include <memory>
#include <string>

#include "pipeline/control/indx_engine.h"
#include "pipeline/timers/timer_thread.h"
#include "readers/archive/my_arch_spider.h"

// The smaller set of links, which SpiderLinks extends. It holds the address of an engine member
// and a callback on this, so the links must not be used after the engine is gone.
TIndxSpiderLinks TIndxEngine::IndexingLinks() {
  TIndxSpiderLinks links;
  links.FlashLock = &FlashListLock;
  links.UserList = Store().UserList();
  links.UserLock = Store().UserListLock();
  links.FlashIfDocChanged = [this](const TSpiderFile& Doc) { return FlashIfDocChanged(Doc); };
  return links;
}

TIndxSpiderLinks TIndxEngine::SpiderLinks() {
  TIndxSpiderLinks links = IndexingLinks();
  links.ArchFactory = [this]() -> std::unique_ptr<TArchSpiderIface> {
    // Each call builds a new walker that the caller owns; ArchStop is read at that call, not when
    // the links are made.
    return std::make_unique<TMyArchSpider>(&Config(), ArchStop);
  };
  links.FlashIndxCallBack = [this](TDirMon* Monitor, int32_t Change, const std::string& Name,
                                   const std::string& NewName) {
    Flash_Indx_Call_Back_Proc(Monitor, Change, Name, NewName);
  };
  links.FlashRun = [this] { Flash_Indx_Run(); };
  links.ChangesLost = [this](const std::string& Root) { Flash_Changes_Lost(Root); };
  links.FoldersUnwatched = [this](const std::string& Root) { FoldersUnwatched(Root); };
  links.StartOETimer = [this] { StartOETimer(); };
  links.OERenamed = [this](const std::string& OldName, const std::string& NewName) {
    OERenamed(OldName, NewName);
  };
  links.StopOETimer = [this] { StopTimer(kTimerOEChanged); };
  // Assigned once, while the links are built, whereas the callbacks above reach the engine's state
  // each time they run.
  links.MapiProvider = Options.MapiProvider;
  return links;
}
