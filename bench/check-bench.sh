#!/usr/bin/env bash
# Times morvane-cli check of a 2 GiB database the engine made (a table with a primary key and a
# second index, rows updated so that older versions stay) against morvane-cli info on the same
# file: best of three each, from a warm page cache. The goal: check within 2 times info.
# Usage: bench/check-bench.sh [ROWS]   (default 14000000, about 2 GiB)
set -euo pipefail
source "$(dirname "$0")/common.sh"
rows="${1:-14000000}"
db="$work/check-$rows.fdb"

if [ ! -f "$db" ]; then
  echo "Making a database of $rows rows with the engine at $db (several minutes) ..."
  cat > "$work/check-make.sql" <<SQL
CREATE DATABASE '$db' PAGE_SIZE 8192 USER 'SYSDBA';
CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(60), CODE VARCHAR(20), AMOUNT NUMERIC(12,2),
  SEEN TIMESTAMP, NOTE VARCHAR(40));
CREATE INDEX T_CODE ON T (CODE);
COMMIT;
SET TERM ^;
EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN
  WHILE (I < $rows) DO BEGIN
    INSERT INTO T VALUES (:I, 'customer name number ' || :I, 'C-' || MOD(:I * 7919, 99991), :I * 1.25 / 7,
      TIMESTAMP '2020-01-01 00:00:00' + :I / 86400.0, UUID_TO_CHAR(GEN_UUID()));
    I = I + 1;
  END
END^
SET TERM ;^
COMMIT;
UPDATE T SET NOTE = 'changed' WHERE MOD(ID, 1000) = 7;
COMMIT;
SQL
  isql-fb -q -i "$work/check-make.sql"
fi
ls -l "$db"
cat "$db" > /dev/null # both start from a warm page cache

best() { # best of three wall times, in seconds
  local best=""
  for _ in 1 2 3; do
    local s e t
    s=$(date +%s.%N); "$@" >/dev/null 2>&1 || true; e=$(date +%s.%N)
    t=$(echo "$e - $s" | bc -l)
    if [ -z "$best" ] || (( $(echo "$t < $best" | bc -l) )); then best=$t; fi
  done
  echo "$best"
}

info=$(best "$cli" info "$db")
check=$(best "$cli" check "$db")
"$cli" check "$db" >/dev/null || true
printf 'morvane-cli info  : %6.3f s\n' "$info"
printf 'morvane-cli check : %6.3f s\n' "$check"
printf 'ratio             : %6.2f  (goal: within 2)\n' "$(echo "$check / $info" | bc -l)"
