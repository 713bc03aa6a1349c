// TIndxConfBase: the part of the configuration object TINDXCONF that the
// index engine reads. The full TINDXCONF (conf.txt, format tables, registry
// settings) derives from it in the pipeline, so the engine never depends on
// the pipeline. It owns the engine's debug log.
#pragma once

#include <string>
#include <string_view>

#include "platform/log.h"
#include "platform/program_dir.h"

class TIndxConfBase {
 public:
  TIndxConfBase() = default;
  TIndxConfBase(const TIndxConfBase&) = delete;
  TIndxConfBase& operator=(const TIndxConfBase&) = delete;
  virtual ~TIndxConfBase() = default;

  // The engine's debug log.
  TIndxLog Log;

  // The folder that holds the user's Favorites folder, with a trailing "/";
  // the stored title of a favourite drops this many leading bytes of its path.
  std::string FavoritesParentDir;

  // The index folder with a trailing "/" ("indx_dir" of conf.txt). Empty
  // stands for the default, the folder "INDX/" in the program folder; the
  // store reads it through IndexFolder().
  std::string IndexDir;

  std::string IndexFolder() const {
    if (!IndexDir.empty()) return IndexDir.back() == '/' ? IndexDir : IndexDir + "/";
    return platform::ProgramFolder() + "INDX/";
  }
};

// The logger of conf's log; one that drops every line without conf.
inline TLogTo ConfLogOf(TIndxConfBase* conf) {
  return TLogTo(conf ? &conf->Log : nullptr);
}

// Writes one line of the given level to the log of conf when conf is given.
inline void ConfLog(TIndxConfBase* conf, std::string_view message, int level) {
  ConfLogOf(conf)(message, level);
}
