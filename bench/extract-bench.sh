#!/usr/bin/env bash
# Times extracting a table of 1,000,000 rows of 8 columns (8 KiB pages) three ways, alternating, the
# median of 3 runs each: the engine's isql running SELECT * FROM T into a file, morvane-cli extract
# into a CSV file, and cat of the database (the speed of reading the file at all). Prints the
# times, the ratios and each program's peak memory.
# Usage: bench/extract-bench.sh [ROWS]   (default 1000000)
set -euo pipefail
source "$(dirname "$0")/common.sh"
rows="${1:-1000000}"
db="$work/extract-$rows.fdb"

if [ ! -f "$db" ]; then
  echo "Making a table of $rows rows with the engine at $db ..."
  cat > "$work/make.sql" <<SQL
CREATE DATABASE '$db' PAGE_SIZE 8192 USER 'SYSDBA';
CREATE TABLE T (ID INTEGER NOT NULL, NAME VARCHAR(40), CODE VARCHAR(20), AMOUNT NUMERIC(12,2),
  BORN DATE, SEEN TIMESTAMP, KIND SMALLINT, RATIO DOUBLE PRECISION);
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
  isql-fb -q -i "$work/make.sql"
fi
ls -l "$db"

run() { # name, command: prints seconds and peak KiB
  # The previous run's output is written back first, so that no run pays for another's.
  sync
  /usr/bin/time -f "%e %M" -o "$work/time.txt" bash -c "$2" >/dev/null 2>&1
  cat "$work/time.txt"
}
median() { sort -n | sed -n 2p; }

declare -a isql_t isql_m ours_t ours_m cat_t cat_m
for i in 1 2 3; do
  read -r t m < <(run isql "isql-fb -q -o $work/isql.txt $db <<<'SELECT * FROM T;'"); isql_t+=("$t"); isql_m+=("$m")
  read -r t m < <(run ours "$cli extract $db T > $work/ours.csv"); ours_t+=("$t"); ours_m+=("$m")
  read -r t m < <(run cat "cat $db > /dev/null"); cat_t+=("$t"); cat_m+=("$m")
done
it=$(printf '%s\n' "${isql_t[@]}" | median); ot=$(printf '%s\n' "${ours_t[@]}" | median); ct=$(printf '%s\n' "${cat_t[@]}" | median)
im=$(printf '%s\n' "${isql_m[@]}" | median); om=$(printf '%s\n' "${ours_m[@]}" | median); cm=$(printf '%s\n' "${cat_m[@]}" | median)
echo "rows: $(($(wc -l < "$work/ours.csv") - 1)) extracted, file $(stat -c %s "$db") bytes"
printf 'isql SELECT *      %8.2f s  peak %7d KiB\n' "$it" "$im"
printf 'morvane-cli extract %7.2f s  peak %7d KiB\n' "$ot" "$om"
printf 'cat                %8.2f s  peak %7d KiB\n' "$ct" "$cm"
echo "isql / morvane-cli: $(echo "scale=2; $it / $ot" | bc)x   morvane-cli / cat: $(echo "scale=2; $ot / $ct" | bc)x"
