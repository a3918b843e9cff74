#!/usr/bin/env bash
# talvenox-touch puts a print on the virtual reader; talvenox-readers, waiting
# through Plexar, prints its size. Bad input gets an error, not a hang.
# usage: commands_test.sh BINDIR PRINT_WRITER TEST_DRIVER_DIR
set -u
bin=$1 writer=$2 drivers=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
export FP_VIRTUAL_IMAGE=$work/reader.sock
"$writer" 31 "$work/print.bmp" || fail "cannot write a print"
"$bin/talvenox-readers" --wait 20 >"$work/out" 2>&1 &
pid=$!
# A 700x600 frame does not fit the reader's acquisition buffer and would be
# dropped on the way: refused with a reason, not reported as touched.
{ printf '\0%.0s' $(seq 12); printf '\x58\x02\0\0\xbc\x02\0\0'; head -c 420000 /dev/zero | tr '\0' '\200'; } >"$work/big.dat"
"$bin/talvenox-touch" --wait 20 "$work/big.dat" >"$work/big.out" 2>&1 && fail "a 700x600 frame was reported as touched: $(cat "$work/big.out")"
grep -q 'at most 359984 pixels' "$work/big.out" || fail "no reason for the refused frame: $(cat "$work/big.out")"
"$bin/talvenox-touch" --wait 20 "$work/print.bmp" >"$work/touch" || fail "talvenox-touch: $(cat "$work/touch")"
wait $pid || fail "talvenox-readers: $(cat "$work/out")"
grep -q '^1 reader$' "$work/out" || fail "no reader listed: $(cat "$work/out")"
grep -q '^image 320x360$' "$work/out" || fail "wrong image: $(cat "$work/out")"
[ "$(cat "$work/touch")" = "320 360" ] || fail "talvenox-touch said $(cat "$work/touch")"

"$bin/talvenox-touch" --wait 1 "$work/missing.tif" 2>/dev/null && fail "a missing file was accepted"
"$bin/talvenox-touch" --wait 1 "$work/print.bmp" 2>/dev/null && fail "sent with no reader listening"
"$bin/talvenox-touch" 2>/dev/null; [ $? = 2 ] || fail "no usage message"
# Asked for, the usage is an answer: standard output, exit 0.
for t in talvenox-touch talvenox-readers; do
  "$bin/$t" --help >"$work/out" 2>"$work/err"; rc=$?
  [ $rc = 0 ] && grep -q "^usage: $t" "$work/out" && [ ! -s "$work/err" ] || fail "$t --help gave $rc: $(cat "$work/out" "$work/err")"
done
# A mistyped wait is a wrong argument, not a wait of 0 s; so is a second image.
for w in abc -3 5x ""; do
  "$bin/talvenox-touch" --wait "$w" "$work/print.bmp" 2>"$work/err"; rc=$?
  [ $rc = 2 ] && grep -q -- '--wait takes whole seconds' "$work/err" || fail "talvenox-touch --wait '$w' gave $rc: $(cat "$work/err")"
  "$bin/talvenox-readers" --list --wait "$w" >/dev/null 2>"$work/err"; rc=$?
  [ $rc = 2 ] && grep -q -- '--wait takes whole seconds' "$work/err" || fail "talvenox-readers --wait '$w' gave $rc: $(cat "$work/err")"
done
"$bin/talvenox-touch" --wait 1 "$work/print.bmp" "$work/print.bmp" 2>/dev/null; [ $? = 2 ] || fail "two images were accepted"
"$bin/talvenox-readers" --list one two >/dev/null 2>&1; [ $? = 2 ] || fail "two reader ids were accepted"
# A socket path longer than a socket address takes is said to be so.
long_socket=$work/$(printf 's%.0s' $(seq 120))
"$bin/talvenox-touch" --socket "$long_socket" --wait 1 --unplug 2>"$work/err" && fail "a too long socket path was reached"
grep -q 'File name too long' "$work/err" || fail "no reason for the long socket path: $(cat "$work/err")"

# Over a scripted driver plug-in: a long id is printed whole, and a driver that
# fails to count its readers is a failure, not "0 readers".
long="Test\\$(printf 'x%.0s' $(seq 251))"
QDX_PLUGIN_DIR=$drivers TEST_DRIVER_ID_LENGTH=256 "$bin/talvenox-readers" --list >"$work/long" 2>&1 ||
  fail "talvenox-readers --list: $(cat "$work/long")"
[ "$(sed -n 2p "$work/long")" = "  $long" ] || fail "the 256-character id came out as: $(sed -n 2p "$work/long" | cat -v)"
QDX_PLUGIN_DIR=$drivers TEST_DRIVER_COUNT_FAILS=1 "$bin/talvenox-readers" --list >"$work/fails" 2>&1 &&
  fail "a failing driver was listed as: $(cat "$work/fails")"
grep -q 'failed to list readers' "$work/fails" || fail "no error for a failing driver: $(cat "$work/fails")"
echo "commands hold"
