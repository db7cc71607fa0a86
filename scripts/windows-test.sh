#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds the four Windows modules (Denoising.vdf and Tessfold.vdf, 32- and
# 64-bit) with mingw-w64 into the release layout dist/ (scripts/dist.sh) and
# both Windows test hosts, checks what the shipped modules export, import and
# carry, and runs the test hosts on them under wine in a throwaway prefix on a
# virtual X server. The hosts compare their outputs with the
# Linux modules' byte for byte and drive the real settings dialog; a
# screenshot of the fresh dialog is left in each cross build folder.
# Exits non-zero on any failure. Needs no terminal, works with a fresh HOME.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

need=(x86_64-w64-mingw32-g++-posix i686-w64-mingw32-g++-posix x86_64-w64-mingw32-windres wine wineserver
      xvfb-run import identify ffmpeg cmake ninja)
for tool in "${need[@]}"; do
  if ! command -v "$tool" >/dev/null; then
    ./scripts/install-deps.sh --windows
    break
  fi
done

# The Linux modules and the program that writes the reference outputs.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C build Denoising Tessfold velvane_windows_reference

./scripts/dist.sh
declare -A triple=([32]=i686-w64-mingw32 [64]=x86_64-w64-mingw32)
declare -A magic=([32]="PE32" [64]="PE32+")
for bits in 32 64; do
  ninja -C "build-win$bits" -j "$jobs" velvane_windows_test
  [[ -s "dist/plugins$bits/README.txt" ]] || fail "dist/plugins$bits has no README.txt"
done

# What the host sees of each module, from its PE headers.
system_dlls='^(kernel32|user32|gdi32|comctl32|advapi32|msvcrt|ucrtbase|api-ms-win-[a-z0-9-]+)\.dll$'
for bits in 32 64; do
  for module in Denoising Tessfold; do
    file="dist/plugins$bits/$module.vdf"
    dump=$("${triple[$bits]}-objdump" -p "$file")
    grep -q "^Magic.*(${magic[$bits]})" <<<"$dump" || fail "$file is not ${magic[$bits]}"
    exports=$(awk '/^\[Ordinal\/Name Pointer\] Table/ {on = 1; next}
                   on && /^\t\[/ {print $NF; next}
                   on {on = 0}' <<<"$dump" | sort | tr '\n' ' ')
    [[ "$exports" == "VirtualdubFilterModuleDeinit VirtualdubFilterModuleInit2 " ]] ||
      fail "$file exports: $exports"
    while read -r dll; do
      [[ "${dll,,}" =~ $system_dlls ]] || fail "$file imports $dll"
    done < <(awk '/DLL Name:/ {print $3}' <<<"$dump")
    if [[ -f plugin/velvane.rc ]]; then
      # Resource type 5 (RT_DIALOG) holding name 9.
      dialogs=$(awk '/^[0-9a-f]+   Entry: ID:/ {type = $4; next}
                     /^[0-9a-f]+     Entry: ID:/ && type == "0x000005," {print $4}' <<<"$dump")
      [[ "$dialogs" == "0x000009," ]] || fail "$file dialog resources: ${dialogs:-none}"
    fi
  done
done

# The input clip and the Linux modules' outputs for it.
reference="$root/build/windows-reference"
rm -rf "$reference"
mkdir -p "$reference"
ffmpeg -v error -nostdin -y -i media/walkers.mkv -frames:v 6 -vf scale=136:88:flags=bicubic \
  -f rawvideo -pix_fmt bgr0 "$reference/input.raw"
(cd "$reference" && ../tests/windows/velvane_windows_reference input.raw)

# A throwaway wine prefix: quiet, no Mono or Gecko, a virtual desktop (so
# windows have frames and hide at once) and the dialog font.
scratch=$(mktemp -d)
trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$scratch"' EXIT
export WINEPREFIX="$scratch/prefix" WINEDEBUG=-all,err+module WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64
(
  unset DISPLAY
  timeout 300 wineboot -i >/dev/null 2>&1
  timeout 60 wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
  timeout 60 wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f \
    >/dev/null 2>&1
  wineserver -w
)
cp /usr/share/wine/fonts/tahoma*.ttf /usr/share/wine/fonts/marlett.ttf \
  "$WINEPREFIX/drive_c/windows/Fonts/"

# Runs one test host; when it says the fresh dialog is up, takes the
# screenshot it waits for.
cat >"$scratch/run-host.sh" <<'EOF'
#!/usr/bin/env bash
set -u
bits=$1 root=$2 reference=$3
run="$root/build-win$bits/wine-run"
rm -rf "$run"
mkdir -p "$run"
cd "$run"
timeout 900 wine "$root/build-win$bits/tests/windows/velvane_windows_test.exe" \
  "Z:$root/dist/plugins$bits" "Z:$reference" "Z:$reference/input.raw" --screenshot &
host=$!
shot="$root/build-win$bits/dialog.png"
rm -f "$shot"
while kill -0 "$host" 2>/dev/null; do
  if [[ -f dialog-open.txt && ! -f dialog-shot.done ]]; then
    import -window root "$shot"
    cp dialog-open.txt "$root/build-win$bits/dialog-rect.txt"
    touch dialog-shot.done
  fi
  sleep 0.1
done
wait "$host"
EOF
chmod +x "$scratch/run-host.sh"

for bits in 32 64; do
  status=0
  xvfb-run -a -s "-screen 0 1024x768x24" "$scratch/run-host.sh" "$bits" "$root" "$reference" ||
    status=$?
  wineserver -w
  [[ $status -eq 0 ]] || fail "the ${triple[$bits]} test host exited with $status"

  # The screenshot: the whole screen, and the dialog on it is not blank.
  shot="build-win$bits/dialog.png"
  if [[ -f "$shot" && -f "build-win$bits/dialog-rect.txt" ]]; then
    read -r x y w h <"build-win$bits/dialog-rect.txt"
    size=$(identify -format '%w %h' "$shot")
    [[ "$size" == "1024 768" ]] || fail "$shot is $size"
    colours=$(identify -format '%k' "$shot[${w}x${h}+${x}+${y}]")
    ((colours >= 4)) || fail "$shot: the dialog shows $colours colours"
    echo "screenshot: $shot, dialog ${w}x${h} at $x,$y, $colours colours"
  elif [[ -f plugin/velvane.rc ]]; then
    fail "no screenshot of the ${triple[$bits]} dialog"
  fi
done

if ((failures)); then
  echo "Windows tests: $failures failures"
  exit 1
fi
echo "Windows tests passed."
