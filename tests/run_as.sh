#!/usr/bin/env bash
# Runs a test program as the cases it holds need, whoever runs the tests.
# Usage: run_as.sh unprivileged|owner-of-any-file PROGRAM [ARGUMENTS...]
#   unprivileged       a user whom permission bits stop: as root, uid 65534;
#                      any other user is one already.
#   owner-of-any-file  a user who may make files of any owner: root itself,
#                      or the root of a user namespace that maps the user's
#                      subordinate ids.
set -euo pipefail
as=$1
shift
if [ "$(id -u)" -eq 0 ]; then
  case $as in
    unprivileged) exec setpriv --reuid=65534 --regid=65534 --clear-groups "$@" ;;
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
