/*
 * TMail keeps a position, current_, over two parallel vectors filled in the constructor. Start
 * puts it on the first source that yields an item, GoNext moves it on only when that source is
 * exhausted or throws, and Read serves the item it stands on without moving it. A reader's
 * exception in GoNext or Read is logged and goes no further, so the other clients can still be
 * walked. The factories come from a process-wide table that has to be filled before a TMail is
 * made.
 */
#include "readers/mail/mail.h"

#include <exception>
#include <map>
#include <string_view>

#include "engine/common/guarded_step.h"
#include "platform/log.h"
#include "platform/recursive_lock.h"

namespace {

using FactoryMap = std::map<int32_t, TMailReaderFactory>;

// The registered factories and the program's own ones, by source code.
class FactoryTable {
 public:
  TMailReaderFactory Set(int32_t Source, TMailReaderFactory Factory) {
    platform::RecursiveLockGuard guard(lock_);
    return Replace(factories_, Source, std::move(Factory));
  }
  TMailReaderFactory SetDefault(int32_t Source, TMailReaderFactory Factory) {
    platform::RecursiveLockGuard guard(lock_);
    return Replace(defaults_, Source, std::move(Factory));
  }
  // A registered factory hides the default. The caller gets a copy and runs it after the lock is
  // released, so making a reader does not hold up the table.
  TMailReaderFactory Get(int32_t Source) {
    platform::RecursiveLockGuard guard(lock_);
    auto it = factories_.find(Source);
    if (it != factories_.end()) return it->second;
    it = defaults_.find(Source);
    return it == defaults_.end() ? TMailReaderFactory() : it->second;
  }

 private:
  static TMailReaderFactory Replace(FactoryMap& Map, int32_t Source, TMailReaderFactory Factory) {
    TMailReaderFactory old;
    auto it = Map.find(Source);
    if (it != Map.end()) {
      old = std::move(it->second);
      Map.erase(it);
    }
    // With an empty factory the old entry is gone and none takes its place.
    if (Factory) Map.emplace(Source, std::move(Factory));
    return old;
  }

  platform::RecursiveMutex lock_;
  FactoryMap factories_ GUARDED_BY(lock_);
  FactoryMap defaults_ GUARDED_BY(lock_);
};

// The table starts empty: the program's readers are set by whoever knows
// them (the crawler's RegisterMailReaders).
FactoryTable& Factories() {
  static FactoryTable table;
  return table;
}

std::string_view SourceName(int32_t Source) {
  switch (Source) {
    case ifOutlook:
      return "Outlook";
    case ifOutlookExpress:
      return "Outlook Express";
    case ifThunderbird:
      return "Thunderbird";
    case ifTheBat:
      return "The Bat!";
    default:
      return "unknown";
  }
}

}  // namespace

TMailReaderFactory TMail::RegisterReader(int32_t Source, TMailReaderFactory Factory) {
  return Factories().Set(Source, std::move(Factory));
}

TMailReaderFactory TMail::SetDefaultReader(int32_t Source, TMailReaderFactory Factory) {
  return Factories().SetDefault(Source, std::move(Factory));
}

TMail::TMail(TReaderConf& Conf, bool UseOutlook, bool UseOutlookExpress, bool UseThunderbird,
             bool UseTheBat, std::string RefOnlyExtList)
    : conf_(Conf), ref_only_ext_list_(std::move(RefOnlyExtList)) {
  // The flags must stand in the order of kSourceOrder, since one index reads both.
  const bool use[4] = {UseOutlook, UseOutlookExpress, UseThunderbird, UseTheBat};
  for (int i = 0; i < 4; ++i) {
    if (!use[i]) continue;
    const int32_t source = kSourceOrder[i];
    TMailReaderFactory factory = Factories().Get(source);
    if (!factory) continue;
    std::unique_ptr<TMailSourceReader> reader;
    RunGuarded("Exception TMail.Create " + std::string(SourceName(source)),
               TLogTo(&conf_.Log).At(TIndxLog::kError), [&] { reader = factory(conf_); });
    if (!reader) continue;
    // Both vectors grow together and only for a reader that exists, so an index into one holds for
    // the other and no null is stored.
    readers_.push_back(std::move(reader));
    sources_.push_back(source);
  }
}

TMail::~TMail() {
  // A source walked to its end has been closed already, and one never reached was not started; a
  // reader's Close must stand both.
  for (size_t i = 0; i < readers_.size(); ++i) CloseSource(i);
}

int32_t TMail::CurrentSource() const {
  return started_ && current_ < sources_.size() ? sources_[current_] : 0;
}

void TMail::CloseSource(size_t Index) {
  RunGuarded("Exception TMail close " + std::string(SourceName(sources_[Index])),
             TLogTo(&conf_.Log).At(TIndxLog::kError), [&] { readers_[Index]->Close(); });
}

bool TMail::StartSource(size_t Index, TMyMessage& Msg) {
  bool found = false;
  RunGuarded("Exception TMail.Start " + std::string(SourceName(sources_[Index])),
             TLogTo(&conf_.Log).At(TIndxLog::kError), [&] { found = readers_[Index]->Start(Msg); });
  // found stays false when the guarded Start does not finish, so failure and emptiness take the
  // same way out.
  if (found) {
    Msg.Source = sources_[Index];
    return true;
  }
  CloseSource(Index);
  return false;
}

bool TMail::Start(TMyMessage& Msg) {
  started_ = true;
  // The loop counts in the member itself, so on success current_ is left on the source that GoNext
  // and Read go on with.
  for (current_ = 0; current_ < readers_.size(); ++current_)
    if (StartSource(current_, Msg)) return true;
  return false;
}

bool TMail::GoNext(TMyMessage& Msg) {
  if (!started_ || current_ >= readers_.size()) return false;
  bool found = false;
  try {
    found = readers_[current_]->GoNext(Msg);
  } catch (const std::exception& e) {
    TLogTo{&conf_.Log}(
        [&] {
          return "Exception TMail.GoNext " + std::string(SourceName(sources_[current_])) + " " +
                 e.what();
        },
        TIndxLog::kError);
  } catch (...) {
    TLogTo{&conf_.Log}(
        [&] { return "Exception TMail.GoNext " + std::string(SourceName(sources_[current_])); },
        TIndxLog::kError);
  }
  // After an exception found is still false, so the source is given up rather than asked again; a
  // repeating failure could otherwise keep the walk from ending.
  if (found) {
    Msg.Source = sources_[current_];
    return true;
  }
  CloseSource(current_);
  for (++current_; current_ < readers_.size(); ++current_)
    if (StartSource(current_, Msg)) return true;
  return false;
}

bool TMail::Read(TMyMessage& Msg, std::unique_ptr<TMemoryStream>& Stream) {
  Stream.reset();
  if (!started_ || current_ >= readers_.size()) return false;
  try {
    return readers_[current_]->Read(Msg, Stream, ref_only_ext_list_);
  } catch (const std::exception& e) {
    TLogTo{&conf_.Log}([&] { return "Exception TMail.Read " + Msg.MsgKey + " " + e.what(); },
                       TIndxLog::kError);
  } catch (...) {
    TLogTo{&conf_.Log}([&] { return "Exception TMail.Read " + Msg.MsgKey; }, TIndxLog::kError);
  }
  // The reader may have set Stream before it threw, and the caller must not get a half-filled one.
  // The source stays current, so GoNext can go on from here.
  Stream.reset();
  return false;
}
