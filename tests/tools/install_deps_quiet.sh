#!/usr/bin/env bash
# On a machine that has every package of tools/packages.txt, tools/install-deps does nothing:
# it neither calls apt nor asks for a password.
set -euo pipefail
root=$1
stubs=$(mktemp -d)
trap 'rm -rf "$stubs"' EXIT
for tool in apt-get apt sudo; do
  printf '#!/bin/sh\necho "%s $*" >> "%s/called"\nexit 1\n' "$tool" "$stubs" > "$stubs/$tool"
  chmod +x "$stubs/$tool"
done
PATH="$stubs:$PATH" "$root/tools/install-deps"
if [[ -e "$stubs/called" ]]; then
  echo "install-deps called: $(cat "$stubs/called")"
  exit 1
fi
