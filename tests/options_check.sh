#!/usr/bin/env bash
# The shell's options as every place that lists them spells them: --help, the
# manual page, the README and the bash completion name the same ones; and the
# completion completes them, and offers packed files to unpack.
# Usage: options_check.sh SOURCE_DIR TESMORA MANUAL_PAGE
set -euo pipefail
# The fixed orders below are the C locale's, whatever the user's sorts by.
export LC_ALL=C
source_dir=$1 tesmora=$2 manual=$3
status=0
fail() { echo "FAIL: $*"; status=1; }

# Each option once, sorted: --long and -s.
options() { grep -oE -- '(^|[^a-zA-Z-])--?[a-zA-Z][a-z-]*' | sed -E 's/^[^-]*//; s/-$//' | sort -u | tr '\n' ' '; }
help=$("$tesmora" --help | options)
man=$(sed 's/\\-/-/g' "$manual" | grep -E '^\.(TP|B|BR)|^\.SH OPTIONS' -A1 |
      grep -E '^\.(B|BR) ' | options)
readme=$(sed -n '/^## Using the shell/,/^## /p' "$source_dir/README.md" | grep -E '^\| `-|^    tesmora' | options)
completion=$(grep -A2 'compgen -W' "$source_dir/desktop/tesmora.bash-completion" | sed 's/compgen -W//' | options)
echo "--help: $help"
[ "$man" = "$help" ] || fail "the manual page lists: $man"
# The README shows the shell's modes and the version; --help is for the window too.
[ "$readme" = "$(sed -E 's/ --help | -h / /g' <<<"$help")" ] || fail "the README lists: $readme"
[ "$completion" = "$help" ] || fail "the completion lists: $completion"

# The completion at work, as bash runs it on a Tab.
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
cd "$folder"
touch notes.txt sprite.rle OLD.RLE && mkdir data
complete_line() {  # the words bash would offer after the line's last word
  bash -c '
    source /usr/share/bash-completion/bash_completion
    source "$0"
    read -ra COMP_WORDS <<<"$1"
    [[ $1 == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) COMP_LINE=$1 COMP_POINT=${#1}
    _tesmora tesmora "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
    printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "' \
    "$source_dir/desktop/tesmora.bash-completion" "$1"
}
expect() {
  local got
  got=$(complete_line "$1")
  [ "$got" = "$2" ] || fail "\"$1<Tab>\" offers \"$got\", not \"$2\""
}
expect "tesmora --pa" "--pack "
expect "tesmora -p --ver" "--verbose --version "
expect "tesmora -p " "OLD.RLE data notes.txt sprite.rle "
expect "tesmora --unpack " "OLD.RLE data sprite.rle "
expect "tesmora -fu " "OLD.RLE data sprite.rle "
expect "tesmora -u -o " "OLD.RLE data notes.txt sprite.rle "
# As getopt takes them: gzip's spelling, and abbreviations.
expect "tesmora -d " "OLD.RLE data sprite.rle "
expect "tesmora -t " "OLD.RLE data sprite.rle "
expect "tesmora --list " "OLD.RLE data sprite.rle "
expect "tesmora -vl " "OLD.RLE data sprite.rle "
expect "tesmora -p -S " " "
expect "tesmora -kd " "OLD.RLE data sprite.rle "
expect "tesmora --un " "OLD.RLE data sprite.rle "
expect "tesmora --decomp " "OLD.RLE data sprite.rle "
expect "tesmora --de" "--decompress "
expect "tesmora -p --k" "--keep "
# After --, only files: an option there is a file's name.
touch -- -u.txt
expect "tesmora -p -- -" "-u.txt "
expect "tesmora -p -- -u.txt " "-u.txt OLD.RLE data notes.txt sprite.rle "
[ "$status" -eq 0 ] && echo "options: --help, the manual page, the README and the completion agree; the completion completes"
exit "$status"
