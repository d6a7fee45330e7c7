#!/usr/bin/env bash
# Packing and unpacking from the shell, as whole runs of the program with no
# display: each row runs a command line in a fresh folder and checks its exit
# status, what it said on standard error, and the files it left.
# Run it as a user whom permission bits stop (tests/run_as.sh unprivileged).
# Usage: shell_modes.sh TESMORA
set -uo pipefail
tesmora=$(realpath "$1")
unset DISPLAY WAYLAND_DISPLAY
# A preloaded library (libfaketime, as reprotest varies the time) takes the
# descriptors that rows close and shifts the file times that rows set and
# read: the program runs as a user starts it.
unset LD_PRELOAD
export LC_ALL=C
umask 022
top=$(mktemp -d)
trap 'chmod -R u+w "$top"; rm -rf "$top"' EXIT
failures=0 rows=0 skipped=0

# Rows that need a user whom permission bits stop are skipped for one they
# don't: root, where no user namespace can be made (a build chroot).
: > "$top/probe" && chmod 000 "$top/probe"
if cat "$top/probe" 2>/dev/null; then
  stopped_by_permissions() { echo "SKIPPED: $1: needs a user whom permission bits stop"; skipped=$((skipped + 1)); return 1; }
else
  stopped_by_permissions() { :; }
fi
rm "$top/probe"

# Fixtures: a's stream is known by heart; big is one byte too many; high
# packs into a stream of 65536 bytes (0xC0 and 0xC1 cost two bytes each, the
# last pair two); weird is the stream C1 61 four times, which Go! would not
# write for "aaaa"; damaged holds a count byte 0xC0 at offset 2.
fixtures() {
  printf 'aaaaaaaaaabbbbbbbbbbbbbcd' > a
  printf 'xyz' > b
  printf '\xca\x61\xcd\x62\x63\xc1\x64' > a.expected
  head -c 65536 /dev/zero > big
  { printf '\xc0\xc1%.0s' {1..16383}; printf AAB; } > high
  printf '\xc1a\xc1a\xc1a\xc1a' > weird.rle
  printf 'ab\xc0x' > damaged.rle
}

# Checks a row makes of the folder it ran in; OUT is what it wrote to
# standard output.
same() { cmp -s "$1" "$2" || { echo "  $1 and $2 differ" >&2; return 1; }; }
holds() { [ "$(od -An -tx1 -v "$1" | tr -d ' \n')" = "$2" ] || { echo "  $1 holds $(od -An -tx1 -v "$1" | tr -d ' \n')" >&2; return 1; }; }
names() {
  [ "$(ls -A | tr '\n' ' ')" = "$(printf '%s\n' $1 | sort | tr '\n' ' ')" ] ||
    { echo "  the folder holds: $(ls -A | tr '\n' ' ')" >&2; return 1; }
}
fixture_names='a a.expected b big damaged.rle high weird.rle'

# row WHAT STATUS STDERR COMMAND [CHECK]: runs COMMAND (a shell line, in
# which T is the program) in a fresh folder of fixtures, with standard input
# closed unless it pipes; then the exit status and standard error must be
# as given (STDERR as printf %b spells it), and CHECK must pass there.
row() {
  local what=$1 want_status=$2 want_err=$3 command=$4 check=${5:-true}
  rows=$((rows + 1))
  local dir=$top/$rows
  mkdir "$dir" && (cd "$dir" && fixtures)
  (cd "$dir" && T=$tesmora bash -c "$command" 2>"$dir.err" >"$dir.out" </dev/null)
  local status=$? err problems=""
  err=$(cat "$dir.err")
  [ "$status" = "$want_status" ] || problems+=" exit status $status, not $want_status;"
  [ "$err" = "$(printf '%b' "$want_err")" ] || problems+=" said \"$err\";"
  (cd "$dir" && OUT=$dir.out && eval "$check") || problems+=" then not: $check;"
  if [ -n "$problems" ]; then
    echo "FAIL: $what:$problems"
    failures=$((failures + 1))
  fi
}

# Packing and unpacking files, each in turn.
row "pack two files" 0 "" '$T --pack a b' \
  'names "$fixture_names a.rle b.rle" && same a.rle a.expected && holds b.rle 7879c17a'
row "unpack them again" 0 "" '$T -p a b && mv a a.was && mv b b.was && $T --unpack a.rle b.rle' \
  'same a a.was && same b b.was'
row "the .rle ending in any case" 0 "" 'cp a.expected A.RLE && $T -u A.RLE' 'same A a'
row "-v names each file with its figures" 0 \
  'a: 25 -> 7 bytes, 72%\nb: 3 -> 4 bytes, -33%\na.rle: 7 -> 25 bytes, 72%' \
  '$T -pv a b && rm a && $T -uv a.rle'
row "an empty file packs to an empty stream, and has no figure" 0 'e: 0 -> 0 bytes\ne.rle: 0 -> 0 bytes' \
  ': > e && $T -pv e && rm e && $T -uv e.rle' '[ -f e ] && [ ! -s e ]'
row "a stream Go! would not write: the figures of the file as it is" 0 'weird.rle: 8 -> 4 bytes, -100%' \
  '$T -uv weird.rle' '[ "$(cat weird)" = aaaa ]'
row "a Latin-1 name" 0 "caf\xe9: 25 -> 7 bytes, 72%" "cp a \$'caf\\xe9' && \$T -pv \$'caf\\xe9'" \
  "same \$'caf\\xe9.rle' a.expected"

# Standard input and output, and -o.
row "-c writes the stream and no file" 0 "" '$T -pc a' 'same "$OUT" a.expected && names "$fixture_names"'
row "-c with several files writes each in turn" 0 "" '$T -pc a b' \
  '[ "$(od -An -tx1 "$OUT" | tr -d " \n")" = ca61cd6263c1647879c17a ]'
row "a pipe in and out, both ways" 0 "" 'cat a | $T -p | $T -u | cmp - a'
row "- reads standard input" 0 "" 'cat a | $T -p - > x' 'same x a.expected'
row "-o names the output" 0 "" '$T -p -o out a && $T -u -o back out' 'same out a.expected && same back a'
row "- with -o" 0 "" 'cat a | $T -p -o out' 'same out a.expected'
row "-o - is standard output" 0 "" '$T -u -o - weird.rle' '[ "$(cat "$OUT")" = aaaa ]'
row "unpacking a name without .rle, with -o" 0 "" 'cp a.expected packed && $T -u -o x packed' 'same x a'

# Outputs that are there.
row "an existing output is refused and left alone" 1 'tesmora: a.rle: File already exists' \
  'echo keep > a.rle && $T -p a' '[ "$(cat a.rle)" = keep ]'
row "a link is an existing output too, even one to nowhere" 1 'tesmora: a.rle: File already exists' \
  'ln -s nowhere a.rle && $T -p a' '[ "$(readlink a.rle)" = nowhere ] && [ ! -e nowhere ]'
row "-f writes over it, through its link" 0 "" \
  'echo old > target && ln -s target a.rle && $T -pf a' '[ -L a.rle ] && same target a.expected'

# Every refusal, with the window's words.
row "a source of 65536 bytes" 1 'tesmora: big: Source file is too big (>64kb)' '$T -p big' \
  'names "$fixture_names"'
row "the same from standard input" 1 'tesmora: stdin: Source file is too big (>64kb)' 'cat big | $T -p' \
  '[ ! -s "$OUT" ]'
row "a stream of 65536 bytes" 1 \
  'tesmora: high.rle: Destination file is too big (>64kb): its packed stream would reach 65536 bytes, more than a .rle file holds' \
  '$T -p high' \
  'names "$fixture_names"'
row "a damaged stream" 1 'tesmora: damaged.rle: Packed file is damaged (count byte 0xC0 at offset 2).' \
  '$T -u damaged.rle' 'names "$fixture_names"'
row "a stream that ends on its count byte" 1 \
  'tesmora: stdin: Packed file is damaged (count byte 0xC1 at offset 1 has no value after it).' \
  'printf "a\xc1" | $T -u'
row "a stream that unpacks to more than 65535 bytes" 1 'tesmora: stdin: Unpacked file is too big (>64kb)' \
  'printf "\xff\x00%.0s" {1..1041} | $T -u'
row "a missing file" 1 'tesmora: missing: No such file or directory' '$T -p missing'
row "a folder, also with -c" 1 'tesmora: .: is a directory\ntesmora: data: is a directory' 'mkdir data; $T -p .; $T -uc data'
row "a name without .rle" 1 'tesmora: a: the name does not end in .rle: -o or -c names the output' '$T -u a'
row "a name that is only the ending" 1 \
  'tesmora: .rle: the name is only the ending .rle: -o or -c names the output' 'cp a.expected .rle && $T -u .rle'
stopped_by_permissions "an output in a read-only folder" && row "an output in a read-only folder" 1 'tesmora: ro/a.rle: Permission denied' \
  'mkdir ro && cp a ro/ && chmod 555 ro && $T -p ro/a' '[ "$(ls -A ro)" = a ]'
row "an output in a folder that does not exist" 1 'tesmora: no/such: No such file or directory' '$T -p -o no/such a'
row "a name too long for the system" 1 "tesmora: $(printf 'x%.0s' {1..300}): File name too long" \
  '$T -p -o $(printf "x%.0s" {1..300}) a' 'names "$fixture_names"'
row "an empty -o" 2 "tesmora: -o was given an empty name\nTry 'tesmora --help' for more." '$T -p -o "" a' \
  'names "$fixture_names"'

# Many files, one failure.
row "a failing file among two that don't" 1 'tesmora: missing: No such file or directory' '$T -p a missing b' \
  'same a.rle a.expected && holds b.rle 7879c17a'
row "with -c, nothing of the failing file" 1 'tesmora: damaged.rle: Packed file is damaged (count byte 0xC0 at offset 2).' \
  '$T -uc weird.rle damaged.rle weird.rle' '[ "$(cat "$OUT")" = aaaaaaaa ]'

# Standard output that can't take the bytes.
row "packed data to a terminal is refused" 0 "" \
  'script -qec "$T -pc a; echo status \$?" /dev/null > said' \
  'grep -q "tesmora: a: packed data is not written to a terminal (-f writes it anyway)" said && grep -q "status 1" said'
row "a closed pipe ends the program as it ends cat: by SIGPIPE" 0 "" \
  'head -c 60000 /dev/urandom | tr -d "\\300-\\377" > n1 && cp n1 n2 && cp n1 n3 && ($T -pc n1 n2 n3; echo $? > st) | head -c 1 > /dev/null' \
  '[ "$(cat st)" = 141 ]'

# The command line itself.
row "an unknown option" 2 "tesmora: unrecognized option '--bogus'\nTry 'tesmora --help' for more." '$T -p --bogus a' \
  'names "$fixture_names"'
row "-o with two files" 2 "tesmora: -o names the output of one file, and 2 were named\nTry 'tesmora --help' for more." \
  '$T -p -o x a b' 'names "$fixture_names"'
row "two files and no mode" 2 \
  "tesmora: the window takes one file at a time, and 2 were named\nTry 'tesmora --help' for more." '$T a b'

row "an argument to an option that takes none" 2 \
  "tesmora: option '--version' doesn't allow an argument\nTry 'tesmora --help' for more." '$T --version=1'
row "an argument to a mode" 2 "tesmora: option '--pack' doesn't allow an argument\nTry 'tesmora --help' for more." \
  '$T --pack=x a' 'names "$fixture_names"'
row "an ambiguous option" 2 \
  "tesmora: option '--ver' is ambiguous; possibilities: '--verbose' '--version'\nTry 'tesmora --help' for more." \
  '$T --ver'
row "help that can't be written" 1 'tesmora: stdout: No space left on device' '$T --help > /dev/full'
row "a version that can't be written" 1 'tesmora: stdout: Bad file descriptor' '$T --version >&-'
row "the window with no display" 1 \
  'tesmora: no display to open the window on (DISPLAY and WAYLAND_DISPLAY are unset); to pack without one: tesmora --pack FILE' \
  'env -u QT_QPA_PLATFORM $T a'

# Displays that are named and don't answer: one line, at once, never Qt's
# abort. The X display has no socket nor lock file here. (An X server that
# refuses the program: x_refused.sh.)
free_display=90
while [ -e /tmp/.X11-unix/X$free_display ] || [ -e /tmp/.X$free_display-lock ]; do free_display=$((free_display + 1)); done
window_refused="to open the window on (%s); to pack without one: tesmora --pack FILE"
row "an X display that is not there" 1 \
  "tesmora: no display answers $(printf "$window_refused" "X's :$free_display")" \
  "env -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY -u XDG_SESSION_TYPE DISPLAY=:$free_display timeout 20 \$T a"
row "a Wayland display that is not there, then X as Qt falls back" 1 \
  "tesmora: no display answers $(printf "$window_refused" "Wayland's none-here, X's :$free_display")" \
  "env -u QT_QPA_PLATFORM -u XDG_CURRENT_DESKTOP -u XDG_SESSION_DESKTOP XDG_RUNTIME_DIR=\$PWD WAYLAND_DISPLAY=none-here DISPLAY=:$free_display timeout 20 \$T a"
row "a Wayland display alone" 1 \
  "tesmora: no display answers $(printf "$window_refused" "Wayland's none-here, X's default")" \
  "env -u QT_QPA_PLATFORM -u DISPLAY XDG_RUNTIME_DIR=\$PWD WAYLAND_DISPLAY=none-here timeout 20 \$T a"

# Files that are not what they seem, and what a script relies on.
row "a /proc file, which says it is empty, packs and unpacks whole" 0 "" \
  '$T -p -o v.rle /proc/version && $T -u -o v v.rle' 'cat /proc/version | cmp -s v - && [ -s v ]'
row "private stays private, both ways, with the input's time" 0 "" \
  'chmod 600 a && touch -d @1000000000 a && $T -p a && rm a && $T -u a.rle' \
  '[ "$(stat -c "%a %Y" a.rle)" = "600 1000000000" ] && [ "$(stat -c "%a %Y" a)" = "600 1000000000" ]'
row "an execute bit is kept, the umask applied" 0 "" \
  'chmod 751 b && $T -p b && rm b && $T -u b.rle' '[ "$(stat -c %a b.rle)" = 751 ] && [ "$(stat -c %a b)" = 751 ]'
row "with -o, the mode of the input but the time of the save" 0 "" \
  'chmod 640 a && touch -d @1000000000 a && $T -p -o out a' \
  '[ "$(stat -c %a out)" = 640 ] && [ "$(stat -c %Y out)" -gt 1000000000 ]'
row "input and output the same file, through -o" 1 'tesmora: a: Input and output are the same file' \
  '$T -p -f -o a a' 'names "$fixture_names" && [ "$(cat a)" = aaaaaaaaaabbbbbbbbbbbbbcd ]'
row "input and output the same file, through a hard link" 1 'tesmora: b: Input and output are the same file' \
  'ln b b.rle && $T -pf b' '[ "$(cat b)" = xyz ]'
row "input and output the same file, unpacking" 1 'tesmora: x.rle: Input and output are the same file' \
  'cp a.expected x.rle && ln x.rle x && $T -uf x.rle' 'same x.rle a.expected'
row "a name that ends in .rle is not packed again" 1 \
  'tesmora: weird.rle: the name ends in .rle already (-f packs it again)' '$T -p weird.rle' 'names "$fixture_names"'
row "unless -f" 0 "" '$T -pf weird.rle' 'holds weird.rle.rle c1c161c1c161c1c161c1c1c161'
row "packed data from a terminal is refused" 0 "" \
  'script -qec "$T -u; echo status \$?" /dev/null > said' \
  'grep -q "tesmora: stdin: packed data is not read from a terminal (-f reads it anyway)" said && grep -q "status 1" said'
row "-c names the file whose stream is too long" 1 \
  'tesmora: high: Destination file is too big (>64kb): its packed stream would reach 65536 bytes, more than a .rle file holds' \
  '$T -pc a high a' '[ "$(od -An -tx1 "$OUT" | tr -d " \n")" = ca61cd6263c164ca61cd6263c164 ]'
row "-o /dev/null is written as > writes it" 0 "" '$T -p -o /dev/null a' 'names "$fixture_names"'
row "-o a FIFO, and /dev/stdout on a pipe" 0 "" \
  'mkfifo f && { cat f > got & } && $T -p -o f a && wait && $T -p -o /dev/stdout a | cat > piped' \
  'same got a.expected && same piped a.expected'
row "a stream cut after a literal is damaged" 1 \
  'tesmora: cut.rle: Packed file is damaged (it ends on a literal, cut short at offset 5).' \
  'head -c 5 a.expected > cut.rle && $T -u cut.rle' 'names "$fixture_names cut.rle"'
row "a stream cut after a run's value is a stream" 0 "" \
  'head -c 4 a.expected > cut.rle && $T -u cut.rle' '[ "$(cat cut)" = aaaaaaaaaabbbbbbbbbbbbb ]'
row "a closed standard output is named, in words" 1 'tesmora: stdout: Bad file descriptor' '$T -pc a >&-'

# Inputs that are streams, and outputs that go away.
row "a FIFO is read to its end" 0 "" 'mkfifo f && { cat a > f & } && $T -pc f && wait' 'same "$OUT" a.expected'
row "process substitution, both ways" 0 "" '$T -p -o x <(cat a) && $T -uc <(cat x)' \
  'same x a.expected && same "$OUT" a'
row "/dev/stdin on a pipe, with -c" 0 "" 'cat a | $T -pc /dev/stdin' 'same "$OUT" a.expected'
row "/dev/stdin on a socket" 0 "" \
  'python3 -c "import socket, subprocess, sys
a, b = socket.socketpair(); b.sendall(open(\"a\", \"rb\").read()); b.close()
sys.exit(subprocess.run([sys.argv[1], \"-pc\", \"/dev/stdin\"], stdin=a).returncode)" $T' 'same "$OUT" a.expected'
row "a stream gives no name to an output" 1 \
  'tesmora: /dev/stdin: is a FIFO, whose name gives none to an output: -c or -o names it' \
  'cat a | $T -p /dev/stdin' 'names "$fixture_names"'
row "a FIFO of 70000 bytes" 1 'tesmora: f: Source file is too big (>64kb)' \
  'mkfifo f && { head -c 70000 /dev/zero > f 2>/dev/null & } && $T -pc f' '[ ! -s "$OUT" ]'
row "a character device is a stream too" 1 'tesmora: /dev/zero: Source file is too big (>64kb)' '$T -pc /dev/zero' \
  '[ ! -s "$OUT" ]'
# The reader is gone before the program writes: it closes its end, then
# lets the program start.
row "a reader gone: the file before is whole, then the end by SIGPIPE" 0 "" \
  'mkfifo go && { read -r < go; cat b | $T -p a -; echo $? > st; } | { exec 0<&-; echo > go; }' \
  '[ "$(cat st)" = 141 ] && same a.rle a.expected'
row "a reader gone where the parent ignores SIGPIPE: status 1, in words" 1 'tesmora: stdout: Broken pipe' \
  'mkfifo go && { read -r < go; trap "" PIPE; $T -pc a; } | { exec 0<&-; echo > go; }; exit ${PIPESTATUS[0]}'
row "a closed standard output with nothing to write" 1 'tesmora: stdout: Bad file descriptor' '$T -p < /dev/null >&-'
row "standard output that is full, the same words as for help" 1 'tesmora: stdout: No space left on device' \
  '$T -pc a > /dev/full'
row "a terminal refuses only its own operand" 0 "" \
  'script -qec "$T -p a - b; echo status \$?" /dev/null > said' \
  'grep -q "tesmora: stdin: packed data is not written to a terminal (-f writes it anyway)" said && grep -q "status 1" said && same a.rle a.expected && holds b.rle 7879c17a'
row "-d and -k, as gzip spells them" 0 "" '$T -pk a && mv a a.was && $T -dk a.rle && $T --decompress -c a.rle > c' \
  'same a a.was && same a.rle a.expected && same c a'
row "--uncompress and --to-stdout, as gzip spells them too" 0 "" '$T -p a && $T --uncompress --to-stdout a.rle > c' \
  'same c a'
row "-V, as the version's usual spelling" 0 "" '$T -V > v && $T --version > w' 'same v w && grep -q "^Tesmora " v'
row "standard output that is full stops the run at its first failed write" 1 \
  'tesmora: stdout: No space left on device' '$T -pc a b a > /dev/full'

# -t: each stream read as -u reads it, nothing written.
row "-t of good streams says nothing" 0 "" '$T -p a b && rm a b && $T -t a.rle b.rle weird.rle' \
  'names "a.expected big damaged.rle high weird.rle a.rle b.rle"'
row "-tv says OK for each" 0 'a.rle: OK\nweird.rle: OK' '$T -p a && $T -tv a.rle weird.rle'
row "-t names the first fault, and tests the others" 1 \
  'tesmora: damaged.rle: Packed file is damaged (count byte 0xC0 at offset 2).\ntesmora: missing.rle: No such file or directory' \
  '$T -t damaged.rle weird.rle missing.rle'
row "-t of standard input, and of a stream too long" 1 'tesmora: stdin: Unpacked file is too big (>64kb)' \
  '$T -t < weird.rle && printf "\xff\x00%.0s" {1..1041} | $T -t'
row "-q says nothing but errors; the last of -v and -q wins" 1 \
  'a.rle: OK\ntesmora: damaged.rle: Packed file is damaged (count byte 0xC0 at offset 2).' \
  '$T -p a && $T -tvq a.rle && $T -tqv a.rle && $T -pq b && $T -tq damaged.rle'

# -l: sizes, figure and name, a header, and totals for several.
row "-l of one file" 0 "" '$T -p a && $T -l a.rle' \
  '[ "$(cat "$OUT")" = "$(printf "%10s %10s %7s  %s\n" packed unpacked figure name 7 25 72% a)" ]'
row "-l of several, a damaged one named and the others listed" 1 \
  'tesmora: damaged.rle: Packed file is damaged (count byte 0xC0 at offset 2).' \
  '$T -p a b && $T -l a.rle damaged.rle b.rle weird.rle' \
  '[ "$(cat "$OUT")" = "$(printf "%10s %10s %7s  %s\n" packed unpacked figure name 7 25 72% a 4 3 -33% b 8 4 -100% weird 19 32 41% "(totals)")" ]'
row "-l of an empty stream has no figure" 0 "" ': > empty.rle && $T -l empty.rle' \
  '[ "$(tail -1 "$OUT")" = "$(printf "%10s %10s %7s  %s" 0 0 "" empty)" ]'

# -S: another ending, for every mode.
row "-S with -p, -u, -t and -l" 0 "" \
  '$T -p -S .pk a && mv a a.was && $T -u -S .PK a.pk && $T -t -S .pk a.pk && $T -l -S .pk a.pk > list' \
  'same a a.was && same a.pk a.expected && grep -q " a$" list && [ ! -e a.rle ]'
row "-S names what -u takes off" 1 'tesmora: a.rle: the name does not end in .pk: -o or -c names the output' \
  '$T -p a && $T -u -S .pk a.rle'

# The question gzip asks before writing over, where standard input and
# standard error are terminals: y writes over, n and the end of input keep.
row "at a terminal, y writes over" 0 "" \
  'echo old > a.rle && printf "y\n" | script -qec "$T -p a; echo status \$?" /dev/null > said' \
  'grep -q "tesmora: a.rle already exists; do you wish to overwrite (y or n)? " said && grep -q "status 0" said && same a.rle a.expected'
row "at a terminal, n keeps the file" 0 "" \
  'echo old > a.rle && printf "n\n" | script -qec "$T -p a; echo status \$?" /dev/null > said' \
  'grep -q "tesmora: a.rle: not overwritten" said && grep -q "status 1" said && [ "$(cat a.rle)" = old ]'
row "at a terminal, the end of input keeps the file" 0 "" \
  'echo old > a.rle && script -qec "$T -p a; echo status \$?" /dev/null > said' \
  'grep -q "tesmora: a.rle: not overwritten" said && grep -q "status 1" said && [ "$(cat a.rle)" = old ]'
row "not at a terminal, no question: refused" 1 'tesmora: a.rle: File already exists' \
  'echo old > a.rle && printf "y\n" | $T -p a' '[ "$(cat a.rle)" = old ]'
row "-f asks nothing" 0 "" \
  'echo old > a.rle && script -qec "$T -pf a; echo status \$?" /dev/null > said' \
  '! grep -q overwrite said && grep -q "status 0" said && same a.rle a.expected'

# Low limits, odd names and what scripts wrap the program in.
row "a batch of 100 under ulimit -n 10: every one made" 0 "" \
  'for i in $(seq 100); do echo "file $i" > f$i; done && ulimit -n 10 && $T -p f?*' \
  '[ "$(ls f*.rle | wc -l)" = 100 ] && for i in 1 50 100; do "$tesmora" -uc f$i.rle | cmp -s - f$i || exit 1; done'
row "a replace with five descriptors: a new file, or the old one as it was" 0 "" \
  'echo old > r.rle && ino=$(stat -c %i r.rle) && { prlimit --nofile=5 $T -pf -o r.rle a 2>/dev/null; echo "$? $ino" > st; }' \
  'read -r st ino < st && if [ "$st" = 0 ]; then same r.rle a.expected && [ "$(stat -c %i r.rle)" != "$ino" ]; else [ "$(cat r.rle)" = old ] && [ "$(stat -c %i r.rle)" = "$ino" ]; fi'
row "a replace in a folder deeper than PATH_MAX gets a new file" 0 "" \
  'top=$PWD && d=$(printf "d%.0s" {1..200}) && for i in $(seq 25); do mkdir $d && cd $d || exit 9; done && cp "$top/a" . && echo old > a.rle && ino=$(stat -c %i a.rle) && $T -pf a && cmp -s a.rle "$top/a.expected" && [ "$(stat -c %i a.rle)" != "$ino" ] && echo replaced > "$top/said"' \
  '[ "$(cat said)" = replaced ]'
row "-f through a link to nowhere makes its target as a new file, no more open than its input" 0 "" \
  'chmod 600 a && ln -s made.rle a.rle && $T -pf a' \
  '[ -L a.rle ] && same made.rle a.expected && [ "$(stat -c %a made.rle)" = 600 ]'
row "-o /dev/stdout is the program's own output: what the shell writes around it stays" 0 "" \
  'echo old > f2 && { echo header; $T -pf -o /dev/stdout a; echo trailer; } > f2' \
  '{ echo header; cat a.expected; echo trailer; } | cmp -s - f2'
for force in "" f; do
  row "a name made from the input's that is a FIFO is refused, never waited on (-p$force)" 1 \
    'tesmora: a.rle: is a FIFO; -o a.rle writes to it' "mkfifo a.rle && timeout 20 \$T -p$force a" '[ -p a.rle ]'
done
row "a name made from the input's that is a folder" 1 'tesmora: a.rle: is a directory' 'mkdir a.rle && $T -pf a' \
  '[ -d a.rle ]'

# The paths the program takes, as --version names them.
row "the environment chooses the paths, which give the same streams" 0 "" \
  'TESMORA_PACK_PATH=plain TESMORA_UNPACK_PATH=plain $T --version | tail -n 1 > said && TESMORA_PACK_PATH=words $T -pc a > w && TESMORA_UNPACK_PATH=plain $T -uc w > back' \
  '[ "$(cat said)" = "packing: plain; unpacking: plain" ] && same w a.expected && same back a'

# Operands in turn: each sees what an earlier one of the same run wrote.
row "an operand packs the output of the one before it" 0 "" '$T -pf a a.rle' \
  'same a.rle a.expected && "$tesmora" -uc a.rle.rle | cmp -s - a.rle'
row "an operand unpacks the output of the one before it" 0 "" \
  'cp a.expected y && $T -p -o x.rle.rle y && echo old > x.rle && $T -uf x.rle.rle x.rle' \
  'same x.rle a.expected && same x a'
row "one name written twice in a run, with -f" 0 "" '$T -pf a ./a' 'same a.rle a.expected && names "$fixture_names a.rle"'
row "one name written twice in a run, without -f" 1 'tesmora: ./a.rle: File already exists' '$T -p a ./a' \
  'same a.rle a.expected'
row "eight runs at once with -f to one name: each replaces it" 0 "" \
  'head -c 60000 /dev/urandom | tr -d "\300-\377" > z && for round in 1 2 3; do for i in 1 2 3 4 5 6 7 8; do { $T -pf -o o z 2>> said; echo $? >> st; } & done; wait; done; cat said >&2' \
  '[ "$(sort -u st)" = 0 ] && "$tesmora" -uc o | cmp -s - z && [ "$(ls -A | grep -c tesmora)" = 0 ]'

# -f and what is there.
row "-f replaces the user's own read-only output, keeping its mode" 0 "" \
  'echo old > a.rle && chmod 444 a.rle && $T -pf a' 'same a.rle a.expected && [ "$(stat -c %a a.rle)" = 444 ]'
row "without -f, the read-only output stays" 1 'tesmora: a.rle: File already exists' \
  'echo old > a.rle && chmod 444 a.rle && $T -p a' '[ "$(cat a.rle)" = old ]'
for force in "" f; do
  row "-o a descriptor that is not open (-p$force)" 1 'tesmora: /proc/self/fd/3: No such file or directory' \
    "\$T -p$force -o /proc/self/fd/3 a 3>&-" 'names "$fixture_names"'
done
row "-o a descriptor that is open writes to what it names" 0 "" '$T -pf -o /proc/self/fd/3 a 3> out' 'same out a.expected'
stopped_by_permissions "an output in a folder the user may write but not read" &&
  row "an output in a folder the user may write but not read" 0 "" \
    'mkdir drop && chmod 733 drop && $T -p -o drop/a.rle a && $T -p -o drop/b.rle b && chmod 755 drop' \
    'same drop/a.rle a.expected && holds drop/b.rle 7879c17a'

echo "shell modes: $rows rows, $failures failed, $skipped skipped"
[ "$failures" -eq 0 ]
