#!/usr/bin/env bash
# Fails when a source file includes a header against the direction of the
# layers: ui -> pipeline -> readers -> engine -> platform. A layer may include
# its own headers and those of the layers below it; the converter libraries
# and the peers include their own folder and platform/ only. The add-in queue
# (plugmsg/) includes platform/ only; the pipeline (and the ui above it) and
# the add-in (addin/) may include it. Inside engine/
# the folders run one way too: common -> words -> store -> search -> readback
# -> results -> indx; a file of one may include its own folder and the
# folders before it. The pipeline's folders include one way among themselves
# as well. Every quoted include must name its folder from the project root,
# so the check sees it.
#   usage: check_includes.sh PROJECT_ROOT
set -uo pipefail
root=${1:-.}
cd "$root" || exit 2

# The folders each top folder may include, besides its own.
allowed_for() {
  case $1 in
    platform) echo "platform" ;;
    plugmsg) echo "platform" ;;
    addin) echo "plugmsg platform" ;;
    engine) echo "engine platform" ;;
    readers) echo "readers engine platform" ;;
    pipeline) echo "pipeline plugmsg readers engine platform" ;;
    ui) echo "ui pipeline plugmsg readers engine platform" ;;
    converters) echo "platform" ;;
    peers) echo "platform" ;;
    *) echo "" ;;
  esac
}

# The engine's folders, lowest first, and the position of each.
engine_order=(common words store search readback results indx)
declare -A engine_rank
for i in "${!engine_order[@]}"; do engine_rank[${engine_order[$i]}]=$i; done

# The engine folder of a path below engine/ ("" for a file directly in it).
engine_folder() {
  local rest=${1#engine/}
  [[ $rest == */* ]] && folder=${rest%%/*} || folder=""
}

# Inside pipeline/, the folders include one way too: config <- monitor <-
# crawl <- timers <- control. A pipeline folder may include its own headers,
# those of the folders before it and the layers below the pipeline.
# Sets pipeline_allowed (no subshell: the check runs once per include).
pipeline_order="config monitor crawl timers control"
pipeline_allowed_for() {
  local sub=$1 seen=""
  for f in $pipeline_order; do
    seen="$seen pipeline/$f"
    [[ $f == "$sub" ]] && { pipeline_allowed=$seen; return; }
  done
  pipeline_allowed="pipeline"  # a folder outside the order: the whole pipeline
}

bad=0
checked=0
for top in platform plugmsg addin engine readers pipeline ui converters peers; do
  [[ -d $top ]] || continue
  allowed=$(allowed_for "$top")
  # One grep lists every line that may be an include, as file:number:text.
  while IFS=: read -r file lineno line; do
    # The folder a converter library or a peer may include besides platform/.
    own=$top
    if [[ $top == converters || $top == peers ]]; then
      rest=${file#*/}
      own=$top/${rest%%/*}
    fi
    [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]] || continue
    inc=${BASH_REMATCH[1]}
    checked=$((checked + 1))
    ok=0
    if [[ $inc != */* ]]; then
      echo "$file:$lineno: include \"$inc\" does not name its folder"
      bad=$((bad + 1))
      continue
    fi
    [[ $inc == "$own"/* ]] && ok=1
    # peers share their converter_common folder.
    [[ $top == peers && $inc == peers/converter_common/* ]] && ok=1
    for a in $allowed; do [[ $inc == "$a"/* ]] && ok=1; done
    if [[ $top == pipeline && $inc == pipeline/* ]]; then
      ok=0
      rest=${file#pipeline/}
      pipeline_allowed_for "${rest%%/*}"
      for a in $pipeline_allowed; do
        [[ $inc == "$a"/* ]] && ok=1
      done
    fi
    if [[ $ok -eq 0 ]]; then
      echo "$file:$lineno: includes \"$inc\" against the layer direction"
      bad=$((bad + 1))
      continue
    fi
    # An engine file includes an engine header of its own folder or of a
    # folder before it; a file outside the named folders is refused.
    if [[ $top == engine && $inc == engine/* ]]; then
      engine_folder "$file"
      from=${folder:+${engine_rank[$folder]:-}}
      engine_folder "$inc"
      to=${folder:+${engine_rank[$folder]:-}}
      if [[ -z $from || -z $to || $to -gt $from ]]; then
        echo "$file:$lineno: includes \"$inc\" against the engine folder direction"
        bad=$((bad + 1))
      fi
    fi
  done < <(find "$top" -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.c' \) -print0 |
    xargs -0 -r grep -Hn '#[[:space:]]*include')
done

echo "checked $checked includes, $bad against the layer direction"
[[ $checked -gt 0 ]] || { echo "no includes found under $root"; exit 1; }
[[ $bad -eq 0 ]]
