#!/usr/bin/env bash
# Runs a test program as the cases it holds need, whoever runs the tests.
# Usage: run_as.sh unprivileged|owner-of-any-file PROGRAM [ARGUMENTS...]
#   unprivileged       a user whom permission bits stop: as root, root in a
#                      user namespace of its own, which holds no capability
#                      over the machine's files and shows as uid 65534 (so
#                      programs that refuse root run), yet still owns what
#                      root owns, so that a clone in a folder of mode 0700
#                      stays readable; any other user is one already.
#                      Where no user namespace can be made (a build
#                      chroot), root runs it as it is, and says so: the
#                      cases that need such a user then skip themselves.
#   owner-of-any-file  a user who may make files of any owner: root itself,
#                      or the root of a user namespace that maps the user's
#                      subordinate ids.
set -euo pipefail
as=$1
shift
if [ "$(id -u)" -eq 0 ]; then
  case $as in
    unprivileged)
      if ! refused=$(unshare --user true 2>&1); then
        echo "run_as.sh: no user namespace can be made here ($refused): running as root, whom permission bits don't stop" >&2
        exec "$@"
      fi
      exec unshare --user "$@" ;;
    owner-of-any-file) exec "$@" ;;
  esac
fi
case $as in
  unprivileged) exec "$@" ;;
  owner-of-any-file)
    user=$(id -un)
    command -v newuidmap >/dev/null ||
      { echo "NOT RUN: needs newuidmap to map other users' ids (Debian package uidmap)" >&2; exit 1; }
    grep -q "^$user:" /etc/subuid && grep -q "^$user:" /etc/subgid ||
      { echo "NOT RUN: $user has no subordinate ids in /etc/subuid and /etc/subgid (add them with usermod --add-subuids and --add-subgids)" >&2; exit 1; }
    exec unshare --map-root-user --map-auto "$@" ;;
esac
echo "run_as.sh: unknown kind of user '$as'" >&2
exit 2
