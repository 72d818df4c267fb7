#!/usr/bin/env bash
# Both man pages must be clean under mandoc's and groff's checks.
#
# Exits 77 (skipped) without mandoc or groff, unless DIRBAKE_REQUIRE_TOOLS=1.
set -uo pipefail
for tool in mandoc groff; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool is not installed"
    [ "${DIRBAKE_REQUIRE_TOOLS:-0}" = 1 ] && exit 1
    exit 77
  fi
done
status=0
for page in "$@"; do
  messages=$(mandoc -T lint -W all "$page" 2>&1; groff -man -ww -z "$page" 2>&1)
  if [ -n "$messages" ]; then
    echo "$page:"
    echo "$messages"
    status=1
  fi
done
exit $status
