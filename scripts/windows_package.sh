#!/usr/bin/env bash
# windows_package.sh BUILD-DIR - the Windows packages, from the programs in
# BUILD-DIR (build-win), written to BUILD-DIR/dist/:
#   vrom2022-1.0.0-win64.zip        the programs, SDL2.dll, the assets, the
#                                   licence and a short read-me, in one folder
#   vrom2022-1.0.0-win64-setup.exe  the same, as a 64-bit NSIS installer with
#                                   a Start-menu entry and an uninstaller
set -euo pipefail
build=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
version=1.0.0
name=vrom2022-$version-win64
dist=$build/dist
stage=$dist/$name
rm -rf "$dist"
mkdir -p "$stage"
for program in vrom2022 vromcap murmelrender showmix voxeldump; do
    x86_64-w64-mingw32-strip -o "$stage/$program.exe" "$build/$program.exe"
done
cp "$build/SDL2.dll" "$stage/"
cp -r "$root/assets" "$stage/assets"
# Windows' own editors want CR LF line ends.
sed 's/$/\r/' "$root/LICENSE" >"$stage/LICENSE.txt"
sed 's/$/\r/' "$root/packaging/windows/README.txt" >"$stage/README.txt"

# The zip holds the folder, so that unpacking it gives one folder.
(cd "$dist" && cmake -E tar cf "$name.zip" --format=zip "$name")

# Each asset file by name, for the installer to install and its uninstaller
# to remove (and nothing else); folders deepest first, removed once empty.
assets_nsh=$dist/assets.nsh
{
    echo '!macro VROM_INSTALL_ASSETS'
    (cd "$stage" && find assets -type d | sort) | while read -r dir; do
        echo "  SetOutPath \"\$INSTDIR\\${dir//\//\\}\""
        (cd "$stage" && find "$dir" -maxdepth 1 -type f | sort) | while read -r f; do
            echo "  File \"\${STAGE}\\${f//\//\\}\""
        done
    done
    echo '!macroend'
    echo '!macro VROM_UNINSTALL_ASSETS'
    (cd "$stage" && find assets -type f | sort) | while read -r f; do echo "  Delete \"\$INSTDIR\\${f//\//\\}\""; done
    (cd "$stage" && find assets -type d | sort -r) | while read -r dir; do echo "  RMDir \"\$INSTDIR\\${dir//\//\\}\""; done
    echo '!macroend'
} >"$assets_nsh"
makensis -V2 -DVERSION="$version" -DSTAGE="$stage" -DASSETS="$assets_nsh" -DOUTFILE="$dist/$name-setup.exe" \
    -DICON="$root/packaging/windows/vrom2022.ico" \
    "$root/packaging/windows/installer.nsi"
rm -f "$assets_nsh"
echo "windows: $(du -k "$dist/$name.zip" | cut -f1) KiB $name.zip, $(du -k "$dist/$name-setup.exe" | cut -f1) KiB $name-setup.exe"
