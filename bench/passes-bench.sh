#!/usr/bin/env bash
# The passes that read every page, and extraction, set beside a plain sequential read of the same
# file and beside the engine, in one run from a warm page cache (best of three each; info, check
# and stats best of five, each taken in turns with the read it is set beside):
#   read      dd of the file in 1 MiB blocks                      (the baseline of the passes)
#   info      opening: every page classified
#   check     the check of every page
#   salvage   every user relation into a folder
#   stats     every table's and index's statistics (-a -r), beside the engine's own fbstat -a -r
#   extract   the table's rows as CSV, beside isql-fb selecting the same rows (the engine's own)
# Usage: bench/passes-bench.sh [ROWS]   (default 3000000, about 450 MB)
# On a machine others keep busy, PASSES_BENCH_RUN names a command that runs each timed command
# ahead of them, e.g. PASSES_BENCH_RUN="chrt -f 10" (as root): the figures are then those of an
# idle machine, the engine's included.
set -euo pipefail
source "$(dirname "$0")/common.sh"
rows="${1:-3000000}"
db="$work/passes-$rows.fdb"

if [ ! -f "$db" ]; then
  echo "Making a database of $rows rows with the engine at $db ..." >&2
  cat > "$work/passes-make.sql" <<SQL
CREATE DATABASE '$db' PAGE_SIZE 8192 USER 'SYSDBA';
CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(60), CODE VARCHAR(20), AMOUNT NUMERIC(12,2),
  SEEN TIMESTAMP, NOTE VARCHAR(40), QTY SMALLINT, RATE DOUBLE PRECISION);
CREATE INDEX T_CODE ON T (CODE);
COMMIT;
SET TERM ^;
EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN
  WHILE (I < $rows) DO BEGIN
    INSERT INTO T VALUES (:I, 'customer name number ' || :I, 'C-' || MOD(:I * 7919, 99991), :I * 1.25 / 7,
      TIMESTAMP '2020-01-01 00:00:00' + :I / 86400.0, UUID_TO_CHAR(GEN_UUID()), MOD(:I, 1000), :I / 3.0);
    I = I + 1;
  END
END^
SET TERM ;^
COMMIT;
SQL
  isql-fb -q -i "$work/passes-make.sql"
fi

# Seconds of the best of three runs of a command; the largest resident memory of the three (KiB)
# is left in $work/passes-rss.
best() {
  local b="" rss=0
  for _ in 1 2 3; do
    local t m
    ${PASSES_BENCH_RUN:-} /usr/bin/time -f "%e %M" -o "$work/passes-time" "$@" >/dev/null 2>&1 || true
    read -r t m < <(tail -n 1 "$work/passes-time")
    if [ -z "$b" ] || [ "$(echo "$t < $b" | bc)" = 1 ]; then b="$t"; fi
    if [ "$m" -gt "$rss" ]; then rss="$m"; fi
  done
  echo "$rss" > "$work/passes-rss"
  echo "$b"
}
ratio() { echo "scale=2; $1 / $2" | bc; }

# A pass and the plain read, taken in turns five times, each by its best: a machine others keep
# busy slows both alike, where a read timed once at the start would leave the passes' ratios to
# whatever the machine did later. Prints the pass's seconds and the read's.
paired() {
  local b="" r=""
  for _ in 1 2 3 4 5; do
    local t
    ${PASSES_BENCH_RUN:-} /usr/bin/time -f "%e" -o "$work/passes-time" dd if="$db" of=/dev/null bs=1M >/dev/null 2>&1
    t=$(tail -n 1 "$work/passes-time")
    if [ -z "$r" ] || [ "$(echo "$t < $r" | bc)" = 1 ]; then r="$t"; fi
    ${PASSES_BENCH_RUN:-} /usr/bin/time -f "%e" -o "$work/passes-time" "$@" >/dev/null 2>&1 || true
    t=$(tail -n 1 "$work/passes-time")
    if [ -z "$b" ] || [ "$(echo "$t < $b" | bc)" = 1 ]; then b="$t"; fi
  done
  echo "$b $r"
}

cat "$db" >/dev/null # warm the page cache
read_s=$(best dd if="$db" of=/dev/null bs=1M)
read -r info_s info_read < <(paired "$cli" info "$db")
read -r check_s check_read < <(paired "$cli" check "$db")
salvage_s=$(best "$cli" salvage "$db" "$work/passes-salvage")
read -r stats_s stats_read < <(paired "$cli" stats -a -r "$db")
extract_s=$(best "$cli" extract "$db" T)
extract_rss=$(cat "$work/passes-rss")
copy="$work/passes-engine.fdb"
cp "$db" "$copy"
printf "CONNECT '%s' USER 'SYSDBA';\nSET HEADING OFF;\nSELECT * FROM T;\n" "$copy" > "$work/passes-select.sql"
isql_s=$(best isql-fb -q -i "$work/passes-select.sql")
fbstat_s=$(best fbstat -a -r "$copy")
rm -f "$copy"

size=$(stat -L -c %s "$db")
echo "file: $db, $size bytes, $rows rows; load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
printf "%-8s %8s s   %s\n" read "$read_s" "1.00 (baseline of the passes)"
printf "%-8s %8s s   %s x read (%s s in turn with it)\n" info "$info_s" "$(ratio "$info_s" "$info_read")" "$info_read"
printf "%-8s %8s s   %s x read (%s s in turn with it)\n" check "$check_s" "$(ratio "$check_s" "$check_read")" "$check_read"
printf "%-8s %8s s   %s x read\n" salvage "$salvage_s" "$(ratio "$salvage_s" "$read_s")"
printf "%-8s %8s s   %s x read (%s s in turn with it), %s x check; fbstat -a -r %s s\n" stats "$stats_s" \
  "$(ratio "$stats_s" "$stats_read")" "$stats_read" "$(ratio "$stats_s" "$check_s")" "$fbstat_s"
printf "%-8s %8s s   isql-fb %s s: %s times the engine's speed; at most %s MiB resident\n" extract \
  "$extract_s" "$isql_s" "$(ratio "$isql_s" "$extract_s")" "$((extract_rss / 1024))"
