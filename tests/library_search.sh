#!/usr/bin/env bash
# The program loads its libraries and its window's module from where it was
# built or installed: never from the folder it is started in, where files
# named as each of them would fail the start ("file too short"), nor from
# LD_LIBRARY_PATH, where FAKE_MODULE_DIR holds a module of the window's name
# that ends the program with status 42 as it is loaded.
# Usage: library_search.sh TESMORA FAKE_MODULE_DIR
set -uo pipefail
tesmora=$(realpath "$1")
fake=$(realpath "$2")
folder=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null; rm -rf "$folder"' EXIT
cd "$folder"
for name in libstdc++.so.6 libgcc_s.so.1 libm.so.6 libc.so.6 tesmora-window.so \
            libQt6Widgets.so.6 libQt6Gui.so.6 libQt6Core.so.6 libxcb.so.1; do
  echo "not a library" > "$name"
done
status=0
version=$("$tesmora" --version 2>&1) || { echo "FAIL: --version from a folder of fake libraries: $version"; status=1; }

# The window opens with the module beside the program: the loader's own
# account names each module it initialises, and the program goes on. The
# account comes down a pipe, whose reader waits for each line as it comes.
mkfifo account
LD_DEBUG=files LD_LIBRARY_PATH=$fake QT_QPA_PLATFORM=offscreen "$tesmora" > out 2> account &
pid=$!
if ! opened=$(timeout 30 grep -om1 "calling init: .*/tesmora-window.so" < account); then
  kill -0 "$pid" 2>/dev/null && { echo "FAIL: the window's module was not loaded within 30 s"; exit 1; }
  wait "$pid"
  echo "FAIL: the window from a folder of fake libraries ended with status $? before it loaded its module"
  exit 1
fi
opened=$(realpath "${opened#calling init: }")
kill "$pid" 2>/dev/null
[[ $opened == "$(realpath "$(dirname "$tesmora")/..")"/lib/* ]] ||
  { echo "FAIL: the program loaded $opened, not the module installed beside it"; status=1; }

# A program without its module says which file it misses.
mkdir alone && cp "$tesmora" alone/
said=$(QT_QPA_PLATFORM=offscreen alone/tesmora 2>&1)
missing=$? expected="tesmora: the window can't be opened: $folder/alone/"
[ "$missing" -eq 1 ] && [[ $said == "$expected"*"/tesmora-window.so: cannot open shared object file: No such file or directory (tesmora --pack FILE packs without it)" ]] ||
  { echo "FAIL: without its module, the program ended with status $missing and said: $said"; status=1; }
exit $status
