#!/usr/bin/env bash
# Times Varn's whole jobs (bench/varn_ops) against the tools a user would otherwise reach for,
# on the same generated files, on this machine, in one run:
#   open     varn_ops open        vs  cat FILE >/dev/null, vim -es 'normal G'
#   search   varn_ops search      vs  grep -c WORD
#   replace  varn_ops replace-all vs  sed 's/WORD/REPL/g' FILE > OUT, vim -es '%s/WORD/REPL/g'
#   save     varn_ops save        vs  cp, cp followed by sync of the copy
# for four files: LF lines, CR LF lines, one single line (at most 100 MB), and LF lines with
# about one word in eight in UTF-8 (accents, Greek, CJK, emoji).
# Runs alternate Varn and the peer, several each; the medians are reported, with peak memory.
#
# A run that takes longer than the time limit is stopped; the job is then reported with the
# limit as a lower bound (PEER=>SECONDS, ratio=<R) and not run again.
#
# With --wine, the same jobs of the Windows build's varn_ops.exe are then timed under Wine
# against the Linux varn_ops on the same files, for a sanity ratio of the Windows program (Wine's
# file layer costs something of its own; the ratio is reported, not a goal). It needs mingw-w64
# and Wine (tools/windows_check.sh installs them) and prints its rows only.
#
# usage: bench/compare.sh [--size-mb N] [--runs R] [--timeout S] [--no-doc] [--wine]
#   --size-mb N  size of the LF and CR LF files in MB (default 100)
#   --runs R     runs per job and tool (default 5; 3 from 1000 MB on)
#   --timeout S  time limit of one run in seconds (default 120)
#   --no-doc     print the results only; leave docs/performance.md alone
set -euo pipefail

size_mb=100
wine_ratio=0
runs=""
write_doc=1
limit=120
while [ $# -gt 0 ]; do
  case "$1" in
    --size-mb) size_mb="${2:?--size-mb needs a number}"; shift 2 ;;
    --size-mb=*) size_mb="${1#*=}"; shift ;;
    --runs) runs="${2:?--runs needs a number}"; shift 2 ;;
    --runs=*) runs="${1#*=}"; shift ;;
    --timeout) limit="${2:?--timeout needs a number}"; shift 2 ;;
    --timeout=*) limit="${1#*=}"; shift ;;
    --no-doc) write_doc=0; shift ;;
    --wine) wine_ratio=1; shift ;;
    -h|--help) sed -n '2,24p' "$0"; exit 0 ;;
    *) echo "compare.sh: unknown argument '$1'" >&2; exit 2 ;;
  esac
done
case "$size_mb" in ''|*[!0-9]*) echo "compare.sh: --size-mb wants a whole number" >&2; exit 2 ;; esac
[ "$size_mb" -ge 1 ] || { echo "compare.sh: --size-mb must be at least 1" >&2; exit 2; }
if [ -z "$runs" ]; then
  if [ "$size_mb" -ge 1000 ]; then runs=3; else runs=5; fi
fi
case "$runs" in ''|*[!0-9]*|0) echo "compare.sh: --runs wants a number from 1 on" >&2; exit 2 ;; esac
case "$limit" in ''|*[!0-9]*|0) echo "compare.sh: --timeout wants seconds from 1 on" >&2; exit 2 ;; esac

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/release"

# --- tools ------------------------------------------------------------------------------
apt_install() {
  # Installs Debian packages when we may (root, or sudo); answers false otherwise.
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null 2>&1 || return 1
    sudo=sudo
  fi
  command -v apt-get >/dev/null 2>&1 || return 1
  echo "compare.sh: installing $*" >&2
  DEBIAN_FRONTEND=noninteractive $sudo apt-get update -qq &&
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "$@" >/dev/null
}

"$root/tools/setup.sh"
if [ ! -x /usr/bin/time ]; then
  apt_install time || { echo "compare.sh: GNU time (/usr/bin/time) is needed: apt-get install time" >&2; exit 1; }
fi
have_vim=1
if ! command -v vim >/dev/null 2>&1; then
  apt_install vim-nox || true
  command -v vim >/dev/null 2>&1 || { have_vim=0; echo "compare.sh: vim is not installed; its rows are left out" >&2; }
fi

echo "compare.sh: building the release tools" >&2
# The commit measured, taken before the build so that it names what was built.
commit=$(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)
if [ "$commit" != unknown ] && [ -n "$(git -C "$root" status --porcelain --untracked-files=no 2>/dev/null)" ]; then
  commit="$commit with local changes"
fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=release -DVARN_BENCH=ON >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target varn_ops varn_textgen >/dev/null
ops="$build/bench/varn_ops"
gen="$build/bench/varn_textgen"
if [ "$wine_ratio" = 1 ]; then
  for tool in wine wineserver x86_64-w64-mingw32-g++-posix; do
    command -v "$tool" >/dev/null ||
      { echo "compare.sh: --wine needs $tool (tools/windows_check.sh installs it)" >&2; exit 1; }
  done
  echo "compare.sh: building varn_ops.exe" >&2
  wbuild="$root/build/windows-bench"
  cmake -S "$root" -B "$wbuild" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=release -DVARN_BENCH=ON >/dev/null
  cmake --build "$wbuild" -j "$(nproc 2>/dev/null || echo 2)" --target varn_ops >/dev/null
  wops="$wbuild/bench/varn_ops.exe"
fi
read -r word repl rare < <("$gen" words)

# --- files ------------------------------------------------------------------------------
tmp="$(mktemp -d "${TMPDIR:-/tmp}/varn-compare-XXXXXX")"
cleanup() {
  [ "$wine_ratio" = 1 ] && WINEPREFIX="$tmp/prefix" wineserver -k 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT

line_mb=$(( size_mb < 100 ? size_mb : 100 ))
# Two files of N MB, one of up to 100 MB, and one output of about a file's size at a time.
need_mb=$(( 3 * size_mb + 2 * line_mb + 100 ))
avail_mb=$(df -Pm "$tmp" | awk 'NR == 2 { print $4 }')
if [ "$avail_mb" -lt "$need_mb" ]; then
  echo "compare.sh: $tmp has ${avail_mb} MB free, the run needs about ${need_mb} MB" >&2
  exit 1
fi

declare -A file
file[lf]="$tmp/lf.txt"
file[crlf]="$tmp/crlf.txt"
file[line]="$tmp/line.txt"
file[utf8]="$tmp/utf8.txt"
echo "compare.sh: generating ${size_mb} MB (LF, CR LF, UTF-8) and ${line_mb} MB (one line) in $tmp" >&2
"$gen" lf $(( size_mb * 1000000 )) "${file[lf]}"
"$gen" crlf $(( size_mb * 1000000 )) "${file[crlf]}"
"$gen" line $(( line_mb * 1000000 )) "${file[line]}"
"$gen" utf8 $(( size_mb * 1000000 )) "${file[utf8]}"
for f in "${file[@]}"; do cat "$f" >/dev/null; cat "$f" >/dev/null; done # warm the page cache

# --- measuring --------------------------------------------------------------------------
# measure CMD...: runs it once with stdout to /dev/null; sets m_secs and m_rss_kb, and
# m_timeout=1 when the run was stopped at the time limit.
measure() {
  local t0 t1 rc=0
  m_timeout=0
  t0=$EPOCHREALTIME
  /usr/bin/time -f %M -o "$tmp/rss" timeout "$limit" "$@" >/dev/null 2>"$tmp/err" || rc=$?
  t1=$EPOCHREALTIME
  if [ "$rc" = 124 ]; then
    m_timeout=1
  elif [ "$rc" != 0 ]; then
    echo "compare.sh: failed (status $rc): $*" >&2
    cat "$tmp/err" >&2
    exit 1
  fi
  m_secs=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f", b - a }')
  m_rss_kb=$(tail -n 1 "$tmp/rss")
}

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.6f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# The peers' commands; OUT is the output file of the jobs that write one.
peer_cmd() { # peer form
  local f="${file[$2]}" out="$tmp/out.txt"
  case "$1" in
    cat) peer=(cat "$f") ;;
    cp) peer=(cp "$f" "$out") ;;
    # A save counts only once its text is on the disk; cp followed by syncing the copy does
    # the same work.
    cp-sync) peer=(sh -c 'cp "$1" "$2" && exec sync "$2"' sh "$f" "$out") ;;
    grep) peer=(grep -c "$rare" "$f") ;;
    sed) peer=(sh -c 'exec sed "s/$1/$2/g" "$3" > "$4"' sh "$word" "$repl" "$f" "$out") ;;
    vim-open) peer=(vim -u NONE -N -es -c 'normal G' -c 'q!' "$f") ;;
    vim-replace) peer=(vim -u NONE -N -es -c "%s/$word/$repl/g" -c "w! $out" -c 'q!' "$f") ;;
  esac
}
varn_cmd() { # job form
  local f="${file[$2]}" out="$tmp/out.txt"
  case "$1" in
    open) varn=("$ops" open "$f") ;;
    search) varn=("$ops" search "$f" "$rare") ;;
    replace) varn=("$ops" replace-all "$f" "$word" "$repl" "$out") ;;
    save) varn=("$ops" save "$f" "$out") ;;
  esac
}

# Before timing anything, check that Varn's outputs are the peers' outputs, byte for byte; a
# difference is reported with the results (the times of a job that does other work mean little).
notes=()
for form in lf crlf line utf8; do
  varn_cmd replace "$form"; "${varn[@]}"; mv "$tmp/out.txt" "$tmp/varn.txt"
  peer_cmd sed "$form"; "${peer[@]}"
  cmp -s "$tmp/varn.txt" "$tmp/out.txt" || notes+=("replace-$form: varn_ops replace-all and sed wrote different bytes")
  varn_cmd save "$form"; "${varn[@]}"
  cmp -s "${file[$form]}" "$tmp/out.txt" || notes+=("save-$form: varn_ops save did not write the file back unchanged")
  rm -f "$tmp/varn.txt" "$tmp/out.txt"
done
for n in "${notes[@]}"; do echo "compare.sh: WARNING: $n" >&2; done

pairs=(open:cat search:grep replace:sed save:cp save:cp-sync)
[ "$have_vim" = 1 ] && pairs+=(open:vim-open replace:vim-replace)

results=()
for form in lf crlf line utf8; do
  for pair in "${pairs[@]}"; do
    job="${pair%%:*}" peer_name="${pair#*:}"
    varn_cmd "$job" "$form"
    peer_cmd "$peer_name" "$form"
    vs=() ps=() vr=() pr=() vt=0 pt=0
    for ((r = 0; r < runs; r++)); do
      if [ "$vt" = 0 ]; then
        measure "${varn[@]}"; vs+=("$m_secs"); vr+=("$m_rss_kb"); vt=$m_timeout; rm -f "$tmp/out.txt"
      fi
      if [ "$pt" = 0 ]; then
        measure "${peer[@]}"; ps+=("$m_secs"); pr+=("$m_rss_kb"); pt=$m_timeout; rm -f "$tmp/out.txt"
      fi
    done
    # A run stopped at the limit stands for the limit, as a bound.
    if [ "$vt" = 1 ]; then v=$limit; else v=$(median "${vs[@]}"); fi
    if [ "$pt" = 1 ]; then p=$limit; else p=$(median "${ps[@]}"); fi
    vm=$(median "${vr[@]}") pm=$(median "${pr[@]}")
    line=$(awk -v j="$job-$form" -v n="$peer_name" -v v="$v" -v p="$p" -v vm="$vm" -v pm="$pm" \
      -v vt="$vt" -v pt="$pt" 'BEGIN {
      r = p > 0 ? v / p : 0
      rel = vt && !pt ? ">" : (pt && !vt ? "<" : (vt && pt ? "~" : ""))
      printf "%s varn=%s%.3f %s=%s%.3f ratio=%s%.2f varn_rss_mb=%.1f peer_rss_mb=%.1f",
        j, (vt ? ">" : ""), v, n, (pt ? ">" : ""), p, rel, r, vm / 1024, pm / 1024 }')
    echo "$line"
    results+=("$line")
  done
done

# --- the Windows build under Wine ---------------------------------------------------------
# The same jobs, Linux varn_ops against varn_ops.exe under Wine, alternating; one prefix of the
# run's own, kept alive by one server so that no run pays for the server's start.
if [ "$wine_ratio" = 1 ]; then
  export WINEPREFIX="$tmp/prefix" WINEDEBUG=-all
  mkdir -p "$WINEPREFIX"
  wineserver -p
  env -u DISPLAY -u WAYLAND_DISPLAY wineboot -i >/dev/null 2>&1
  for form in lf crlf line; do
    for job in open search replace save; do
      varn_cmd "$job" "$form"
      linux=("${varn[@]}")
      wine_run=(env -u DISPLAY -u WAYLAND_DISPLAY wine "$wops" "${varn[@]:1}")
      # The Windows program names the outputs as Wine sees them; the bytes land in the same file.
      ls_=() ws=() lt=0 wt=0
      for ((r = 0; r < runs; r++)); do
        if [ "$lt" = 0 ]; then measure "${linux[@]}"; ls_+=("$m_secs"); lt=$m_timeout; rm -f "$tmp/out.txt"; fi
        if [ "$wt" = 0 ]; then measure "${wine_run[@]}"; ws+=("$m_secs"); wt=$m_timeout; rm -f "$tmp/out.txt"; fi
      done
      if [ "$lt" = 1 ]; then l=$limit; else l=$(median "${ls_[@]}"); fi
      if [ "$wt" = 1 ]; then w=$limit; else w=$(median "${ws[@]}"); fi
      awk -v j="$job-$form" -v l="$l" -v w="$w" -v lt="$lt" -v wt="$wt" 'BEGIN {
        printf "wine %s linux=%s%.3f wine=%s%.3f wine_ratio=%.2f\n", j, (lt ? ">" : ""), l, (wt ? ">" : ""), w, (l > 0 ? w / l : 0) }'
    done
  done
fi

# --- the record -------------------------------------------------------------------------
[ "$write_doc" = 1 ] || exit 0
doc="$root/docs/performance.md"
mkdir -p "$root/docs"
cpu=$(awk -F': *' '/^model name/ { print $2; exit }' /proc/cpuinfo 2>/dev/null)
mem_gb=$(awk '/^MemTotal/ { printf "%.1f", $2 / 1048576 }' /proc/meminfo 2>/dev/null)
section="$tmp/section.md"
{
  echo "<!-- compare ${size_mb} MB begin -->"
  echo "### ${size_mb} MB files (one-line file: ${line_mb} MB)"
  echo
  echo "Run $(date -u '+%Y-%m-%d %H:%M UTC') at commit ${commit} on $(nproc) CPUs, ${mem_gb} GB memory, ${cpu:-unknown CPU};" \
    "median of ${runs} alternating runs each; times in seconds, peak resident memory in MB;" \
    "\`>\` marks a run stopped at the ${limit} s limit."
  echo
  echo "| job | peer | varn s | peer s | ratio | varn RSS MB | peer RSS MB |"
  echo "|---|---|---:|---:|---:|---:|---:|"
  for l in "${results[@]}"; do
    awk '{
      job = $1; split($2, v, "="); split($3, p, "="); split($4, r, "="); split($5, vm, "="); split($6, pm, "=")
      printf "| %s | %s | %s | %s | %s | %s | %s |\n", job, p[1], v[2], p[2], r[2], vm[2], pm[2] }' <<<"$l"
  done
  if [ ${#notes[@]} -gt 0 ]; then
    echo
    for n in "${notes[@]}"; do echo "- Warning: $n."; done
  fi
  echo "<!-- compare ${size_mb} MB end -->"
} >"$section"

if [ ! -f "$doc" ]; then
  printf '# Performance\n\n## Comparison with other tools\n\n' >"$doc"
fi
if grep -q "^<!-- compare ${size_mb} MB begin -->" "$doc"; then
  awk -v b="<!-- compare ${size_mb} MB begin -->" -v e="<!-- compare ${size_mb} MB end -->" -v s="$section" '
    $0 == b { while ((getline l < s) > 0) print l; skip = 1; next }
    $0 == e { skip = 0; next }
    !skip { print }' "$doc" >"$tmp/doc.md"
  cat "$tmp/doc.md" >"$doc"
else
  # A new size goes at the end of the comparison section when the document marks it.
  if grep -q '^<!-- compare end -->' "$doc"; then
    awk -v s="$section" '$0 == "<!-- compare end -->" { while ((getline l < s) > 0) print l; print ""; } { print }' "$doc" >"$tmp/doc.md"
    cat "$tmp/doc.md" >"$doc"
  else
    { echo; cat "$section"; } >>"$doc"
  fi
fi
echo "compare.sh: results written to docs/performance.md" >&2
