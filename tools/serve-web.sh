#!/usr/bin/env bash
# Serves the page (build/web/, built first if missing) on 127.0.0.1 for a local look:
#   tools/serve-web.sh [PORT]     (default 8080; Ctrl-C stops it)
set -euo pipefail
cd "$(dirname "$0")/.."
port=${1:-8080}
case $port in
  ''|*[!0-9]*) echo "serve-web: the port must be a number, not '$port'" >&2; exit 2 ;;
esac
[ -f build/web/index.html ] && [ -f build/web/tessaly.wasm ] || tools/build-web.sh
echo "Open http://127.0.0.1:$port/ (options: http://127.0.0.1:$port/?-nos, ?-nok)"
exec python3 -m http.server "$port" --bind 127.0.0.1 --directory build/web
