#!/usr/bin/env bash
# talvenox-biodb makes biometrica.mdb with both tables, keeps what is there,
# refuses bad arguments; with TALVENOX_TEST_PG also on a server with --points.
set -euo pipefail
exe=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "biodb_test: $*" >&2; exit 1; }

"$exe" "$dir" >/dev/null
db=$dir/biometrica.mdb
tables=$(sqlite3 "$db" "select name from sqlite_master where type='table' order by 1" | tr '\n' ' ')
[ "$tables" = "tblBiometrica tblBiometricaUpdate tblPontos " ] || fail "tables: $tables"
sqlite3 "$db" "insert into tblBiometrica values ('1', 0, x'0102', 2)"
"$exe" "$db" >/dev/null
[ "$(sqlite3 "$db" 'select count(*) from tblBiometrica')" = 1 ] || fail "a second run lost rows"

# A file without the tables gets them; a folder that is not there is an error.
sqlite3 "$dir/old.mdb" "create table tblBiometrica (CodUsuario text, IndiceDedo int, BioFeatures blob, BioSize int)"
"$exe" "$dir/old.mdb" >/dev/null
[ "$(sqlite3 "$dir/old.mdb" "select count(*) from sqlite_master where name='tblBiometricaUpdate'")" = 1 ] || fail "old file"
if "$exe" "$dir/nada/x.mdb" 2>/dev/null; then fail "a missing folder was accepted"; fi
[ ! -e "$dir/nada" ] || fail "a missing folder was made"
# A folder that is not there is not made a database file of that name.
if "$exe" "$dir/typo" >/dev/null 2>"$dir/err"; then fail "a missing folder became a file"; fi
[ ! -e "$dir/typo" ] || fail "a missing folder became a file"
grep -q "typo: no such folder" "$dir/err" || fail "no reason for the missing folder: $(cat "$dir/err")"
for bad in "" "--points 3 $dir" "a b"; do
  set +e; "$exe" $bad >/dev/null 2>&1; rc=$?; set -e
  [ $rc = 2 ] || fail "arguments '$bad' gave $rc"
done

# A file that is not a database is named in the error and left as it was.
echo "not a database" >"$dir/notes.txt"
if "$exe" "$dir/notes.txt" >/dev/null 2>"$dir/err"; then fail "a text file was taken for a database"; fi
grep -q "notes.txt" "$dir/err" || fail "the error does not name the file: $(cat "$dir/err")"
[ "$(cat "$dir/notes.txt")" = "not a database" ] || fail "the text file was changed"

# An option is never taken for a file to create; --help prints the usage.
mkdir "$dir/cwd"
for bad in --frobnicate -x; do
  set +e; (cd "$dir/cwd" && "$exe" "$bad") >/dev/null 2>"$dir/err"; rc=$?; set -e
  [ $rc = 2 ] || fail "option '$bad' gave $rc"
  grep -q -- "unknown option $bad" "$dir/err" || fail "no error for '$bad': $(cat "$dir/err")"
done
(cd "$dir/cwd" && "$exe" --help) | grep -q '^usage: talvenox-biodb' || fail "--help printed no usage"
[ -z "$(ls -A "$dir/cwd")" ] || fail "an option made a file: $(ls -A "$dir/cwd")"

if [ -n "${TALVENOX_TEST_PG:-}" ]; then
  "$exe" "$TALVENOX_TEST_PG" --points 3 | grep -q 'collection points: 3' || fail "--points 3 on the server"
  [ "$(psql -Atc 'select count(*) from tblPontos')" = 3 ] || fail "points on the server"
fi
echo "biodb_test: ok"
