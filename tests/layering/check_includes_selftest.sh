#!/usr/bin/env bash
# Shows that check_includes.sh catches what it is for: a tree whose engine
# includes the pipeline, a converter that includes the engine, a reader that
# includes the pipeline, an engine folder that includes a later one, a
# pipeline folder that includes one after it (the crawler including the
# control, the configuration the crawler), the add-in queue including anything
# above the platform or the engine including the queue, and an include
# without its folder each fail; the same tree without them passes.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree"/{platform,plugmsg,addin,engine/{common,store,search,results,indx},readers,pipeline/{config,crawl,control},converters/rtfplain}
echo '#include "platform/utf8.h"' >"$tree/engine/store/a.cpp"
echo '#include "engine/common/c.h"' >>"$tree/engine/store/a.cpp"
echo '#include "engine/store/a.h"' >>"$tree/engine/store/a.cpp"
echo '#include "engine/store/a.h"' >"$tree/engine/search/s.cpp"
echo '#include "engine/results/g.h"' >"$tree/engine/indx/i.cpp"
echo '#include "engine/search/s.h"' >>"$tree/engine/indx/i.cpp"
echo '#include "engine/store/a.h"' >"$tree/readers/r.cpp"
echo '#include "readers/r.h"' >"$tree/pipeline/crawl/p.cpp"
echo '#include "pipeline/config/f.h"' >>"$tree/pipeline/crawl/p.cpp"
echo '#include "pipeline/crawl/p.h"' >"$tree/pipeline/control/e.cpp"
echo '#include "converters/rtfplain/w.h"' >"$tree/converters/rtfplain/c.cpp"
echo '#include "platform/utf8.h"' >"$tree/plugmsg/q.cpp"
echo '#include "plugmsg/q.h"' >>"$tree/pipeline/crawl/p.cpp"
echo '#include "plugmsg/q.h"' >"$tree/addin/a.cpp"
bash "$here/check_includes.sh" "$tree" >/dev/null || { echo "a sound tree was refused"; exit 1; }

fails=0
try_bad() {
  local file=$1 line=$2
  cp "$tree/$file" "$tree/$file.keep" 2>/dev/null || : >"$tree/$file.keep"
  echo "$line" >>"$tree/$file"
  if bash "$here/check_includes.sh" "$tree" >/dev/null; then
    echo "not caught: $file with $line"
    fails=$((fails + 1))
  fi
  mv "$tree/$file.keep" "$tree/$file"
}
try_bad engine/store/a.cpp '#include "pipeline/crawl/p.h"'
try_bad engine/store/a.cpp '#include "readers/r.h"'
try_bad readers/r.cpp '#include "pipeline/crawl/p.h"'
try_bad platform/x.h '#include "engine/store/a.h"'
try_bad converters/rtfplain/c.cpp '#include "engine/store/a.h"'
try_bad converters/rtfplain/c.cpp '#include "converters/chmplain/x.h"'
try_bad engine/store/a.cpp '#include "a.h"'
try_bad engine/common/c.cpp '#include "engine/store/a.h"'
try_bad engine/store/a.cpp '#include "engine/search/s.h"'
try_bad engine/search/s.cpp '#include "engine/results/g.h"'
try_bad engine/search/s.cpp '#include "engine/indx/i.h"'
try_bad engine/results/g.cpp '#include "engine/nowhere/n.h"'
try_bad engine/e.cpp '#include "engine/common/c.h"'
try_bad pipeline/crawl/p.cpp '#include "pipeline/control/e.h"'
try_bad pipeline/config/f.cpp '#include "pipeline/crawl/p.h"'
try_bad plugmsg/q.cpp '#include "engine/store/a.h"'
try_bad plugmsg/q.cpp '#include "pipeline/crawl/p.h"'
try_bad plugmsg/q.cpp '#include "addin/a.h"'
try_bad engine/store/a.cpp '#include "plugmsg/q.h"'
try_bad readers/r.cpp '#include "plugmsg/q.h"'
try_bad addin/a.cpp '#include "engine/store/a.h"'
[[ $fails -eq 0 ]] && echo "every bad include was caught"
[[ $fails -eq 0 ]]
