#!/usr/bin/env bash
# What each tool does to the name it writes when that name is not a new
# plain file: a named pipe gets every byte and stays a pipe; a symbolic link
# stays a link and the file it points at gets the new content; a link to a
# device is written through (the device stays); a second run onto the same
# name replaces the first run's file. Each tool's --help. And what a failed capture leaves of
# the folders it made: exactly none of them, and nothing that was there.
. "$(dirname "$0")/lib.sh"
CAP=$(realpath "${VROMCAP:-./build/vromcap}")
RENDER=${MURMELRENDER:-./build/murmelrender}
SHOWMIX=${SHOWMIX:-./build/showmix}
VOXELDUMP=${BUILD_DIR:-./build}/voxeldump
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tone=$work/tone.wav
"$RENDER" assets/vrom2022_melo.ogg "$tone" --seconds 0.5 2>/dev/null

SHOWMIX_BYTES=352800 # a second of 44100 Hz 32-bit float stereo
VOXEL_BYTES=1048576  # 262144 floats
RENDER_BYTES=$(stat -c %s "$tone")

# write_with TOOL FILE: the tool writes FILE (each tool its own arguments).
write_with() {
    case $1 in
        showmix) "${LAUNCH[@]}" "$SHOWMIX" "$2" --seconds 1 ;;
        voxeldump) "${LAUNCH[@]}" "$VOXELDUMP" worms 30000 --out "$2" 2>/dev/null ;;
        murmelrender) "${LAUNCH[@]}" "$RENDER" assets/vrom2022_melo.ogg "$2" --seconds 0.5 ;;
    esac
}
bytes_of() { case $1 in showmix) echo $SHOWMIX_BYTES ;; voxeldump) echo $VOXEL_BYTES ;; murmelrender) echo "$RENDER_BYTES" ;; esac; }

for tool in showmix voxeldump murmelrender; do
    want=$(bytes_of "$tool")
    dir=$work/$tool
    mkdir -p "$dir"

    # A named pipe: the reader gets every byte, and the pipe is still one.
    mkfifo "$dir/pipe"
    (timeout 30 cat "$dir/pipe" | wc -c >"$dir/read") & # a writer that never opens the pipe would leave it waiting
    reader=$!
    write_with "$tool" "$dir/pipe"; status=$?
    wait "$reader"
    check "$tool into a named pipe: status 0 (got $status)" test "$status" -eq 0
    check "  the reader gets all $want bytes (got $(cat "$dir/read"))" test "$(cat "$dir/read")" -eq "$want"
    check "  and the pipe is still a pipe" test -p "$dir/pipe"
    check "  and nothing is left beside it ($(ls "$dir" | tr '\n' ' '))" test "$(ls "$dir" | tr '\n' ' ')" = "pipe read "

    # A symbolic link (into another folder): the link stays, its target is
    # the new file, the old content gone.
    mkdir -p "$dir/elsewhere"
    echo "old content" >"$dir/elsewhere/target"
    ln -s elsewhere/target "$dir/link"
    write_with "$tool" "$dir/link"; status=$?
    check "$tool onto a symbolic link: status 0 (got $status)" test "$status" -eq 0
    check "  the link is still a link" test -L "$dir/link"
    check "  its target has the new $want bytes (got $(stat -c %s "$dir/elsewhere/target"))" \
        test "$(stat -c %s "$dir/elsewhere/target")" -eq "$want"
    check "  and no temporary file is left" test -z "$(find "$dir" -name '*.partial')"
    # A dangling link: the file it names is made, the link kept.
    ln -s elsewhere/new "$dir/dangling"
    write_with "$tool" "$dir/dangling"
    check "$tool onto a dangling link makes the file it names" test -L "$dir/dangling" -a -f "$dir/elsewhere/new"

    # A link to a device: written through; the device stays what it is.
    ln -s /dev/null "$dir/null"
    write_with "$tool" "$dir/null"; status=$?
    check "$tool onto a link to /dev/null: status 0, the link kept, /dev/null still a device" \
        test "$status" -eq 0 -a -L "$dir/null" -a -c /dev/null

    # Twice onto one name: the second run replaces the first's file.
    write_with "$tool" "$dir/twice" && echo changed >"$dir/twice"
    write_with "$tool" "$dir/twice"; status=$?
    check "$tool twice onto one name: status 0, the file replaced (got $status, $(stat -c %s "$dir/twice") bytes)" \
        test "$status" -eq 0 -a "$(stat -c %s "$dir/twice")" -eq "$want"
done

# ---- --help and -h: the usage on standard output, status 0 ---------------------------------------
for tool in "$CAP" "$RENDER" "$SHOWMIX" "$VOXELDUMP"; do
    for flag in --help -h; do
        "$tool" $flag >"$work/help" 2>"$work/help.err"; status=$?
        check "$(basename "$tool") $flag: status 0 (got $status), the usage on standard output, nothing on standard error" \
            test "$status" -eq 0 -a "$(head -c 6 "$work/help")" = "usage:" -a ! -s "$work/help.err"
    done
done

# ---- vromcap's clean-up after a failure ----------------------------------------------------------
cd "$work" # every case ends before any window is asked for
# A path that climbs out of a folder it makes: x is made on the way to y.
SDL_VIDEODRIVER=bogus "${LAUNCH[@]}" "$CAP" --size 16x16 --frames 1 x/../y 2>"$work/err"; status=$?
check "a capture that fails (no video driver) into x/../y exits 1 (got $status)" test "$status" -eq 1
check "  and removes x and y, which it made ($(ls -d x y 2>/dev/null | tr '\n' ' '))" test ! -e x -a ! -e y
# A folder that was there: kept, with what it holds.
mkdir -p kept && echo mine >kept/file
SDL_VIDEODRIVER=bogus "${LAUNCH[@]}" "$CAP" --size 16x16 --frames 1 kept/a/b 2>/dev/null
check "  into kept/a/b: a and b removed, kept and its file left" test ! -e kept/a -a -f kept/file
# A dangling link where the folder would go is the user's: refused, kept.
ln -s nowhere lnk
"${LAUNCH[@]}" "$CAP" --size 16x16 --frames 1 lnk 2>"$work/err"; status=$?
check "a dangling link as OUTDIR is refused with status 2 (got $status)" test "$status" -eq 2
check "  and the link is kept" test -L lnk
"${LAUNCH[@]}" "$CAP" --size 16x16 --frames 1 lnk/out 2>/dev/null; status=$?
check "  as is the link when OUTDIR lies beneath it (status $status)" test "$status" -eq 2 -a -L lnk
cd - >/dev/null
finish
