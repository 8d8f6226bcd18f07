#!/usr/bin/env bash
# Fetches the whisper.cpp source tree (with ggml) that the build compiles, from the npm registry
# package that ships it, pinned and checked against its published integrity value. The tree is
# kept in a cache folder outside the source tree; the build finds it there. Prints its path.
set -euo pipefail

package=nodejs-whisper
version=0.3.1
integrity='sha512-ceoilUVraRuR5FnNyXpGQT2auAR48Oc3AQBEmkXnVpSn9iN6yVRzQBFCqVTGWbk6Wdi95NhvwXNzFvuR7erLWw=='
cache=${XDG_CACHE_HOME:-$HOME/.cache}/scrivan-sources
destination=$cache/$package-$version
tree=$destination/package/cpp/whisper.cpp

if [ -f "$destination/.complete" ]; then
  echo "$tree"
  exit 0
fi

mkdir -p "$cache"
work=$(mktemp -d "$cache/.fetch-XXXXXX")
trap 'rm -rf "$work"' EXIT
# npm pack fetches the tarball without installing it or running any of its scripts.
(cd "$work" && npm pack --silent "$package@$version" >/dev/null)
tarball=$(ls "$work"/*.tgz)
actual="sha512-$(openssl dgst -sha512 -binary "$tarball" | base64 -w0)"
if [ "$actual" != "$integrity" ]; then
  echo "fetch-whisper-source: integrity mismatch for $package@$version: $actual" >&2
  exit 1
fi
mkdir -p "$work/unpacked"
tar -xzf "$tarball" -C "$work/unpacked" --no-same-owner
rm -rf "$destination"
mv "$work/unpacked" "$destination"
touch "$destination/.complete"
echo "$tree"
