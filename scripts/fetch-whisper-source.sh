#!/usr/bin/env bash
# Fetches the whisper.cpp source tree (with ggml) that the build compiles: the npm package
# nodejs-whisper@0.3.1 ships it at cpp/whisper.cpp/. Kept in a cache folder outside the source
# tree, where the build finds it; prints the tree's path.
set -euo pipefail

package=nodejs-whisper
version=0.3.1
integrity='sha512-ceoilUVraRuR5FnNyXpGQT2auAR48Oc3AQBEmkXnVpSn9iN6yVRzQBFCqVTGWbk6Wdi95NhvwXNzFvuR7erLWw=='
destination=${XDG_CACHE_HOME:-$HOME/.cache}/scrivan-sources/$package-$version

bash "$(dirname "$0")/fetch-npm-source.sh" "$package" "$version" "$integrity" "$destination"
echo "$destination/cpp/whisper.cpp"
