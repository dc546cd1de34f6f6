#!/usr/bin/env bash
# Times giving a database of ROWS rows of 8 columns back as a new database two ways, alternating,
# the median of 3 runs each: the engine's own restore (gbak -c of a backup gbak -b made before,
# the backup not timed) and morvane-cli rebuild of the database file. Prints the times, the ratio
# (restore time / rebuild time: above 1 the rebuild is the faster) and each one's peak memory.
# Usage: bench/rebuild-bench.sh [ROWS]   (default 1000000)
set -euo pipefail
source "$(dirname "$0")/common.sh"
rows="${1:-1000000}"
db="$work/rebuild-$rows.fdb"
backup="$work/rebuild-$rows.fbk"

if [ ! -f "$db" ]; then
  echo "Making a table of $rows rows with the engine at $db ..."
  cat > "$work/make-rebuild.sql" <<SQL
CREATE DATABASE '$db' PAGE_SIZE 8192 USER 'SYSDBA';
CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(40), CODE VARCHAR(20), AMOUNT NUMERIC(12,2),
  BORN DATE, SEEN TIMESTAMP, KIND SMALLINT, RATIO DOUBLE PRECISION);
CREATE INDEX T_CODE ON T (CODE);
COMMIT;
SET TERM ^;
EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN
  WHILE (I < $rows) DO BEGIN
    INSERT INTO T VALUES (:I, 'customer name number ' || :I, 'C-' || MOD(:I, 9973), :I * 1.25 / 7,
      DATE '1990-01-01' + MOD(:I, 10000), TIMESTAMP '2020-01-01 00:00:00' + :I / 86400.0,
      MOD(:I, 100), :I / 3.0);
    I = I + 1;
  END
END^
SET TERM ;^
COMMIT;
SQL
  isql-fb -q -i "$work/make-rebuild.sql"
fi
[ -f "$backup" ] || gbak -b -user SYSDBA "$db" "$backup"
ls -l "$db" "$backup"

run() { # command: prints seconds and peak KiB
  sync
  /usr/bin/time -f "%e %M" -o "$work/time.txt" bash -c "$1" >/dev/null 2>&1 || true
  cat "$work/time.txt"
}
median() { sort -n | sed -n 2p; }

declare -a gbak_t gbak_m ours_t ours_m
for i in 1 2 3; do
  rm -f "$work/restored.fdb" "$work/rebuilt.fdb"
  read -r t m < <(run "gbak -c -user SYSDBA $backup $work/restored.fdb"); gbak_t+=("$t"); gbak_m+=("$m")
  read -r t m < <(run "ISC_USER=SYSDBA $cli rebuild $db $work/rebuilt.fdb"); ours_t+=("$t"); ours_m+=("$m")
done
echo "SELECT 'ROWS=' || COUNT(*) FROM T;" | isql-fb -user SYSDBA -q "$work/rebuilt.fdb" | grep -o 'ROWS=[0-9]*' | sed 's/^/rebuilt: /'
gt=$(printf '%s\n' "${gbak_t[@]}" | median); ot=$(printf '%s\n' "${ours_t[@]}" | median)
gm=$(printf '%s\n' "${gbak_m[@]}" | median); om=$(printf '%s\n' "${ours_m[@]}" | median)
printf 'gbak -c (restore)    %8.2f s  peak %7d KiB\n' "$gt" "$gm"
printf 'morvane-cli rebuild  %8.2f s  peak %7d KiB\n' "$ot" "$om"
echo "ratio restore/rebuild: $(echo "scale=2; $gt / $ot" | bc)"
rm -f "$work/restored.fdb" "$work/rebuilt.fdb"
