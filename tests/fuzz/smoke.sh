#!/usr/bin/env bash
# A short run of one fuzz target: first every kept crash input of regressions/<target>/ once (each must pass),
# then fuzzing for a few seconds from its corpus: the seeds of the real fixtures, plus what earlier runs found.
#   smoke.sh FUZZER TARGET FUZZ_DIR CORPUS_ROOT FIXTURES [SECONDS]
# The corpus lives in the build folder; nothing is written into the sources or the fixtures.
set -uo pipefail
fuzzer=$1 target=$2 fuzzdir=$3 corpusroot=$4 fixtures=$5 seconds=${6:-5}
corpus="$corpusroot/$target"
mkdir -p "$corpus"

# Known crashes that are still open are listed in regressions/<target>/KNOWN (one file name a line): they are
# replayed and reported, but do not fail the run until their fix lands.
regressions="$fuzzdir/regressions/$target"
if [ -d "$regressions" ]; then
  for input in "$regressions"/*; do
    [ -f "$input" ] || continue
    name=$(basename "$input")
    [ "$name" = KNOWN ] && continue
    if ! "$fuzzer" -runs=1 "$input" >"$corpus.replay.log" 2>&1; then
      if [ -f "$regressions/KNOWN" ] && grep -qxF "$name" "$regressions/KNOWN"; then
        echo "known crash still open: $target/$name"
      else
        tail -40 "$corpus.replay.log"
        echo "FAILED: the kept crash input $target/$name crashes again"
        exit 1
      fi
    fi
  done
fi

# Seeds: the fixture files this reader reads, each cut to the fuzzer's length limit by the fuzzer itself.
seed() { [ -f "$1" ] && cp -f "$1" "$corpus/seed-$(echo "$1" | md5sum | cut -c1-12)" 2>/dev/null; }
from_archive() {  # archive member head-bytes
  [ -f "$1" ] || return 0
  tar -xzf "$1" --wildcards -O "$2" 2>/dev/null | head -c "$3" >"$corpus/seed-$(basename "$1")-$(basename "$2")"
}
if [ -d "$fixtures" ] && [ ! -f "$corpus/.seeded" ]; then
  shopt -s globstar nullglob
  case $target in
    binlog_scan|binlog_rows|binlog_click)
      for f in "$fixtures"/binlog/**/log.bin "$fixtures"/binlog/**/binlog.0* "$fixtures"/binlog/*.0* \
               "$fixtures"/binlog/bad/* "$fixtures"/binlog/**/*.001 "$fixtures"/workload/**/*-bin.0*; do seed "$f"; done ;;
    genlog_scan|genlog_click)
      for f in "$fixtures"/genlog/*.txt "$fixtures"/workload/**/*.log; do seed "$f"; done ;;
    frm|frm_loaders)
      for f in "$fixtures"/frm/**/*.frm; do seed "$f"; done ;;
    redo_scan)
      from_archive "$fixtures/datadir/mysql-5.7.22-dml-killed.tar.gz" '*/ib_logfile0' 1048576 ;;
    ibdata)
      from_archive "$fixtures/datadir/mysql-5.7.22-dml-clean.tar.gz" '*/ibdata1' 1048576 ;;
    dict80)
      for f in "$fixtures"/ibd80/**/*.ibd; do seed "$f"; done ;;
    replay_parser)
      for f in "$fixtures"/workload/**/*.sql "$fixtures"/binlog/**/sql.sql; do
        grep -iE '^(insert|update|delete|replace|create)' "$f" 2>/dev/null | head -200 | while IFS= read -r line; do
          printf '%s' "$line" >"$corpus/seed-$(printf '%s' "$line" | md5sum | cut -c1-12)"
        done
      done ;;
  esac
  touch "$corpus/.seeded"
fi
# Seeds kept with the sources, for readers the fixtures have no files of, and those the tests' builders make.
if [ -d "$fuzzdir/seeds/$target" ]; then cp -f "$fuzzdir/seeds/$target"/* "$corpus/" 2>/dev/null; fi
seeds="$(dirname "$fuzzer")/velquor_fuzz_seeds"
[ -x "$seeds" ] && "$seeds" "$target" "$corpus"

# An input as long as what the reader needs to reach its decoder: the dictionary pages of a tablespace lie
# past its first 64 KiB.
maxlen=65536
case $target in ibdata|dict80) maxlen=262144 ;; esac

"$fuzzer" -max_total_time="$seconds" -max_len=$maxlen -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$corpusroot/$target-" "$corpus" >"$corpus.log" 2>&1
status=$?
if [ $status -ne 0 ]; then
  tail -60 "$corpus.log"
  echo "FAILED: fuzz_$target found a crash; the input is in $corpusroot/$target-*"
  exit 1
fi
# The coverage once, and what the target's decoder made of its inputs: a target that never reaches its
# decoder is of no use, and fails.
grep -E '^stat::number_of_executed_units' "$corpus.log" | tail -1
grep -E '^#[0-9]+.* cov: ' "$corpus.log" | tail -1
reached=$(grep -E '^reached: ' "$corpus.log" | tail -1)
echo "${reached:-reached: nothing (the target said nothing of its decoder)}"
case $reached in
  "reached: "*" from 0 of "*|"")
    echo "FAILED: fuzz_$target never reached its decoder on its corpus"
    exit 1 ;;
esac
exit 0
