#!/usr/bin/env bash
# A compiler launcher that only checks a source (diagnostics, no code) and leaves the object named
# after -o empty, so that the build's bookkeeping stays incremental.
set -euo pipefail
out=""
args=("$@")
for ((i = 0; i < ${#args[@]} - 1; i++)); do
  [[ ${args[i]} == -o ]] && out=${args[i + 1]}
  # A precompiled header is compiled for real: the checks of the sources read it.
  [[ ${args[i]} == -x && ${args[i + 1]} == c++-header ]] && exec "$@"
done
"$@" -fsyntax-only
if [[ -n "$out" ]]; then : >"$out"; fi
