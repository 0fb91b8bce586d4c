#!/usr/bin/env bash
# vromcap on the paths beside the happy one: a full disk, a full or closed
# pipe, ffmpeg refusing its output or the size or not taking the frames, a
# folder with an earlier capture in it, new folders several levels deep, an
# interrupted capture, the sheet at the smallest size, damaged music, and
# paths with spaces. Every failure says what and why,
# exits 1 (2 for bad arguments), and leaves the folder as it was.
. "$(dirname "$0")/lib.sh"
CAP=${VROMCAP:-./build/vromcap}
ROOT=$(pwd)
work=$(mktemp -d)
disk=$work/disk
cap() { "${LAUNCH[@]}" "$CAP" "$@"; }
listing() { (cd "$1" && find . -mindepth 1 | sort | tr '\n' ' '); }

# A small disk of its own (tmpfs; the tests run as root).
mkdir -p "$disk"
small_disk() { # small_disk SIZE: a fresh, empty disk of SIZE at $disk
    umount "$disk" 2>/dev/null
    mount -t tmpfs -o size="$1" tmpfs "$disk"
}
trap 'umount "$disk" 2>/dev/null; stop_xvfb' EXIT
small_disk 64k || { fail "a tmpfs cannot be mounted here (the test needs root)"; finish; }

start_xvfb 1280x720
trap 'umount "$disk" 2>/dev/null; stop_xvfb' EXIT

# ---- standard output -------------------------------------------------------------------------
cap --size 16x16 --frames 2 --pipe "$work/full" >/dev/full 2>"$work/err"; status=$?
check "--pipe to a full device fails with status 1 (got $status)" test "$status" -eq 1
check "  saying so ($(tail -n 1 "$work/err"))" grep -q "vromcap: \[standard output\] write failed: No space left on device" "$work/err"
check "  and removes the folder it made" test ! -e "$work/full"

cap --size 320x180 --frames 6 --pipe "$work/closed" 2>"$work/err" | head -c 1000 >/dev/null
status=${PIPESTATUS[0]}
check "--pipe to a reader that goes away fails with status 1, not SIGPIPE (got $status)" test "$status" -eq 1
check "  saying so" grep -q "write to the pipe failed: Broken pipe" "$work/err"

# ---- ffmpeg ------------------------------------------------------------------------------------
mkdir -p "$work/v"
cap --size 320x180 --frames 6 --video "$work/v/out.xyz" 2>"$work/err"; status=$?
check "--video to a format ffmpeg does not know fails with status 1, not SIGPIPE (got $status)" test "$status" -eq 1
line=$(tail -n 1 "$work/err")
check "  quoting ffmpeg's last line ($line)" \
    grep -qE "^vromcap: ffmpeg ended early \(status [0-9]+\): .*out\.xyz: Invalid argument$" <<<"$line"
check "  naming the file the user asked for" bash -c "! grep -q partial <<<'$line'"
check "  and leaves nothing behind ($(listing "$work/v"))" test -z "$(listing "$work/v")"

cap --size 17x17 --frames 2 --video "$work/v/odd.mp4" 2>"$work/err"; status=$?
check "--video with an odd size is refused before rendering (status $status)" test "$status" -eq 2
check "  saying why" grep -q "even width and height" "$work/err"
check "  and makes nothing" test -z "$(listing "$work/v")"

small_disk 100k
cap --size 320x180 --frames 30 --video "$disk/out.mp4" 2>"$work/err"; status=$?
check "--video onto a full disk fails with status 1 (got $status)" test "$status" -eq 1
check "  saying so ($(tail -n 1 "$work/err"))" grep -q "No space left on device" "$work/err"
check "  and leaves nothing behind ($(listing "$disk"))" test -z "$(listing "$disk")"

# ---- PNG frames on a full disk -----------------------------------------------------------------
# An earlier capture's files are in the folder; the new one fills the disk.
small_disk 160k
mkdir "$disk/out"
echo "an earlier frame" >"$disk/out/frame_000000.png"
echo "an earlier sound" >"$disk/out/audio.wav"
before=$(listing "$disk")
cap --start 70000 --size 320x180 --frames 40 "$disk/out" 2>"$work/err"; status=$?
check "frames onto a full disk fail with status 1 (got $status)" test "$status" -eq 1
check "  naming the frame ($(tail -n 1 "$work/err"))" \
    grep -qE "capture: \[frame_[0-9]{6}\.png\] write failed: No space left on device" "$work/err"
check "  leaving the folder as it was ($(listing "$disk"))" test "$(listing "$disk")" = "$before"
check "  with the earlier files untouched" \
    test "$(cat "$disk/out/frame_000000.png") $(cat "$disk/out/audio.wav")" = "an earlier frame an earlier sound"

small_disk 16k
cap --size 320x180 --frames 60 "$disk/new" 2>"$work/err"; status=$?
check "a sound too large for the disk fails with status 1 (got $status)" test "$status" -eq 1
check "  naming the file ($(tail -n 1 "$work/err"))" grep -q "audio.wav\] write failed: No space left on device" "$work/err"
check "  and removes the folder it made ($(listing "$disk"))" test -z "$(listing "$disk")"
umount "$disk"

# ---- an encoder that does not take the frames ------------------------------------------------
# A stand-in ffmpeg first on PATH. Small frames wait in stdio's buffer until
# the encoder's input is closed, so a reader that went away shows only there.
mkdir -p "$work/bin" "$work/v2"
cat >"$work/bin/ffmpeg" <<'STANDIN'
#!/bin/sh
# Reads nothing (its input closed at once), makes its output, exits 0.
exec 0<&-
for last; do :; done
echo "not a video" >"$last"
sleep 1
exit 0
STANDIN
chmod +x "$work/bin/ffmpeg"
PATH="$work/bin:$PATH" cap --size 16x16 --frames 3 --video "$work/v2/out.mp4" 2>"$work/err"; status=$?
check "--video to an encoder that reads nothing and exits 0 fails with status 1 (got $status)" test "$status" -eq 1
check "  saying so ($(tail -n 1 "$work/err"))" \
    grep -q "^vromcap: ffmpeg ended early (status 0, but its input could not be written to the end: Broken pipe)" "$work/err"
check "  and leaves nothing behind ($(listing "$work/v2"))" test -z "$(listing "$work/v2")"
cat >"$work/bin/ffmpeg" <<'STANDIN'
#!/bin/sh
# Reads a little, then dies.
head -c 100 >/dev/null
kill -9 $$
STANDIN
PATH="$work/bin:$PATH" cap --size 16x16 --frames 3 --video "$work/v2/out.mp4" 2>"$work/err"; status=$?
check "--video to an encoder that reads a little and dies fails with status 1 (got $status)" test "$status" -eq 1
check "  saying so ($(tail -n 1 "$work/err"))" grep -q "^vromcap: ffmpeg .*(signal 9)" "$work/err"
check "  and leaves nothing behind ($(listing "$work/v2"))" test -z "$(listing "$work/v2")"

# ---- the folders a failed capture made ------------------------------------------------------
cap --size 16x16 --frames 2 --pipe "$work/deep/n1/n2/n3" >/dev/full 2>"$work/err"; status=$?
check "a failed capture into three new levels (status $status) removes every level it made" \
    test "$status" -eq 1 -a ! -e "$work/deep"
"${LAUNCH[@]}" "$CAP" --size 320x180 --frames 5000 "$work/t1/out" 2>"$work/err" & # env execs vromcap: $! is its pid
pid=$!
for i in $(seq 1 600); do [ -e "$work/t1/out/frame_000002.png" ] && break; sleep 0.1; done
kill -TERM "$pid"
wait "$pid"; status=$?
check "a capture ended by SIGTERM (status $status) removes the folders it made" test "$status" -eq 1 -a ! -e "$work/t1"
check "  saying so" grep -q "interrupted; what this run wrote is removed" "$work/err"

# ---- the sheet at the smallest size ---------------------------------------------------------
cap --sheet "$work/sheet.png" --size 16x16 2>"$work/err"; status=$?
check "--sheet at 16x16 (status $status): its labels are cut to their cells" test "$status" -eq 0
check "  and the sheet is 4 x 2 cells of 16x16 ($(identify -format %wx%h "$work/sheet.png" 2>&1))" \
    test "$(identify -format %wx%h "$work/sheet.png" 2>&1)" = 64x32

# ---- music that cannot be used --------------------------------------------------------------
# The live show plays on silently without it; a capture or a mix exists to
# make a file with the sound, so it names each file, exits 1 and leaves nothing.
bad="$work/bad music"
mkdir -p "$bad/assets"
for f in "$ROOT"/assets/*; do ln -s "$f" "$bad/assets/"; done
rm "$bad/assets/vrom2022_melo.ogg" "$bad/assets/vrom2022_space.ogg"
: >"$bad/assets/vrom2022_melo.ogg"
head -c 3000 "$ROOT/assets/vrom2022_space.ogg" >"$bad/assets/vrom2022_space.ogg"
(cd "$bad" && "${LAUNCH[@]}" "$CAP" --size 64x36 --frames 60 --start 30000 out 2>"$work/err"); status=$?
check "a capture with both music files damaged fails with status 1 (got $status)" test "$status" -eq 1
check "  naming the empty one" grep -q "^vromcap: \[assets/vrom2022_melo.ogg\] " "$work/err"
check "  and the cut one ($(grep -c ogg "$work/err") lines)" grep -q "^vromcap: \[assets/vrom2022_space.ogg\] " "$work/err"
check "  leaving nothing ($(listing "$bad"))" test ! -e "$bad/out"
(cd "$bad" && "${LAUNCH[@]}" "${SHOWMIX:-./build/showmix}" mix.raw --seconds 2 2>"$work/err"); status=$?
check "showmix with the damaged music fails with status 1 (got $status)" test "$status" -eq 1
check "  naming both files" test "$(grep -c '^showmix: \[assets/vrom2022_.*\.ogg\] ' "$work/err")" -eq 2
check "  and leaves no file ($(ls "$bad"))" test ! -e "$bad/mix.raw" -a ! -e "$bad/mix.raw.partial"
rm "$bad/assets/vrom2022_melo.ogg"
(cd "$bad" && "${LAUNCH[@]}" "$CAP" --size 64x36 --frames 2 --dry-run 2>"$work/err"); status=$?
check "a dry run with a music file missing goes on (status $status), saying so" \
    grep -q "^vromcap: \[assets/vrom2022_melo.ogg\] cannot be opened (FileMissing); the run goes on without it" "$work/err"

# ---- paths with spaces -------------------------------------------------------------------------
out="$work/my captures/it's here"
cap --start 45000 --size 320x180 --frames 6 "$out" 2>"$work/err"; status=$?
check "a capture into a folder with spaces and a quote (status $status)" test "$status" -eq 0
command=$(grep -A1 "^To make a video:" "$work/err" | tail -n 1)
check "  prints an ffmpeg command that runs as printed" bash -c "cd '$work' && $command -loglevel error -y </dev/null"
check "  and makes the video there" test -s "$out/vrom2022.mp4"

rm -rf "$work"
finish
