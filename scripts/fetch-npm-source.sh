#!/usr/bin/env bash
# Fetches one pinned npm package as source, checks the tarball against its integrity value and
# unpacks it into DEST (the package's own files, without the tarball's "package/" folder). Runs no
# package scripts. A DEST already holding that exact package is left as it is.
#
#   scripts/fetch-npm-source.sh PACKAGE VERSION INTEGRITY DEST
#
# INTEGRITY is the registry's "sha512-<base64>" value (npm view PACKAGE@VERSION dist.integrity).
set -euo pipefail

if [ $# -ne 4 ]; then
  echo "usage: $0 PACKAGE VERSION INTEGRITY DEST" >&2
  exit 2
fi
package=$1 version=$2 integrity=$3 dest=$4

stamp="$dest/.fetched-integrity"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$integrity" ]; then
  exit 0
fi

case "$integrity" in
  sha512-*) expected=${integrity#sha512-} ;;
  *) echo "$package@$version: only sha512 integrity values are accepted" >&2; exit 1 ;;
esac

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm pack --silent --ignore-scripts "$package@$version" >/dev/null)
tarball=$(find "$work" -maxdepth 1 -name '*.tgz' | head -n 1)
if [ -z "$tarball" ]; then
  echo "$package@$version: npm pack produced no tarball" >&2
  exit 1
fi
actual=$(openssl dgst -sha512 -binary "$tarball" | base64 -w 0)
if [ "$actual" != "$expected" ]; then
  echo "$package@$version: integrity mismatch (expected sha512-$expected, got sha512-$actual)" >&2
  exit 1
fi

mkdir -p "$work/unpacked"
tar -xzf "$tarball" -C "$work/unpacked" --no-same-owner
mkdir -p "$(dirname "$dest")"
rm -rf "$dest.partial"
mv "$work/unpacked/package" "$dest.partial"
printf '%s' "$integrity" >"$dest.partial/.fetched-integrity"
rm -rf "$dest"
mv "$dest.partial" "$dest"
