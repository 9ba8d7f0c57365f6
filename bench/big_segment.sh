#!/bin/bash
# Memory and resume of one large body: nginx on loopback serves a 300 MB file, as a single file of
# byte ranges (ffmpeg's single-file output) and as a one-entry playlist. Each episode is cached
# once straight through, and once killed with SIGKILL part-way and resumed; the script prints each
# run's peak resident memory, the range the resume asked for, and checks the stored copy.
#
#   bench/big_segment.sh [build folder]      (default: build)
# Everything it makes lives in a temporary folder that is removed at the end.
set -euo pipefail

build=${1:-build}
program=$(realpath "$build/bench/bench_big_segment")
[ -x "$program" ] || { echo "build bench_big_segment first" >&2; exit 2; }
size_mb=${BIG_SEGMENT_MB:-300}
port=${BIG_SEGMENT_PORT:-18931}
# The killed runs are slowed down so the kill lands part-way: bytes a second.
slow_rate=${BIG_SEGMENT_RATE:-40m}

work=$(mktemp -d /tmp/big-segment-XXXXXX)
chmod 755 "$work"
nginx_pid=
cleanup() {
    [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/www" "$work/nginx"
head -c "${size_mb}M" /dev/urandom > "$work/www/film.ts"
bytes=$(stat -c %s "$work/www/film.ts")

# A single file of byte ranges of about 2 MB each, and one entry naming the whole file.
part=$((2 * 1024 * 1024))
{
    echo "#EXTM3U"; echo "#EXT-X-VERSION:4"; echo "#EXT-X-TARGETDURATION:4"
    offset=0
    while [ "$offset" -lt "$bytes" ]; do
        length=$((bytes - offset < part ? bytes - offset : part))
        echo "#EXTINF:4.000000,"; echo "#EXT-X-BYTERANGE:$length@$offset"; echo "film.ts"
        offset=$((offset + length))
    done
    echo "#EXT-X-ENDLIST"
} > "$work/www/single.m3u8"
printf '#EXTM3U\n#EXT-X-TARGETDURATION:3600\n#EXTINF:3600.0,\nfilm.ts\n#EXT-X-ENDLIST\n' > "$work/www/one.m3u8"
mkdir -p "$work/www/slow"
ln -s ../film.ts "$work/www/slow/film.ts"
cp "$work/www/single.m3u8" "$work/www/one.m3u8" "$work/www/slow/"

cat > "$work/nginx/nginx.conf" <<EOF
daemon off;
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 64; }
http {
    log_format ranges '\$request_uri \$status range="\$http_range" \$body_bytes_sent';
    access_log $work/nginx/access.log ranges;
    client_body_temp_path $work/nginx;
    proxy_temp_path $work/nginx;
    fastcgi_temp_path $work/nginx;
    uwsgi_temp_path $work/nginx;
    scgi_temp_path $work/nginx;
    server {
        listen 127.0.0.1:$port;
        root $work/www;
        location /slow/ { limit_rate $slow_rate; }
    }
}
EOF
nginx -c "$work/nginx/nginx.conf" -p "$work/nginx" &
nginx_pid=$!
for _ in $(seq 100); do curl -sf -o /dev/null "http://127.0.0.1:$port/one.m3u8" && break; sleep 0.1; done

stored_file() { find "$1" -name "$(printf %s "http://127.0.0.1:$port/$2" | md5sum | cut -d' ' -f1).ts" | head -1; }
partial_size() { stat -c %s $(find "$1" -name '*.ts.download.ts' | head -1) 2>/dev/null || echo 0; }

for shape in single one; do
    echo "== $shape: $( [ $shape = single ] && echo "$(grep -c EXTINF "$work/www/single.m3u8") byte ranges of one ${size_mb} MB file" || echo "one entry of ${size_mb} MB")"

    sandbox="$work/straight-$shape"; mkdir -p "$sandbox"
    echo -n "straight through: "
    "$program" "$sandbox" "http://127.0.0.1:$port/$shape.m3u8" 1
    cmp -s "$(stored_file "$sandbox" film.ts)" "$work/www/film.ts" && echo "  stored copy matches" || echo "  STORED COPY DIFFERS"
    rm -rf "$sandbox"

    sandbox="$work/killed-$shape"; mkdir -p "$sandbox"
    "$program" "$sandbox" "http://127.0.0.1:$port/slow/$shape.m3u8" 1 > "$work/killed.out" &
    child=$!
    peak=0
    while kill -0 "$child" 2>/dev/null && [ "$(partial_size "$sandbox")" -lt $((bytes / 3)) ]; do
        peak=$(awk '/VmHWM/ {print $2}' /proc/$child/status 2>/dev/null || echo "$peak")
        sleep 0.05
    done
    peak=$(awk '/VmHWM/ {print $2}' /proc/$child/status 2>/dev/null || echo "$peak")
    kill -9 "$child"; wait "$child" 2>/dev/null || true
    at=$(partial_size "$sandbox")
    echo "killed (SIGKILL) with $((at / 1048576)) MB of the file on disk, peak resident memory $((peak / 1024)) MB"
    : > "$work/nginx/access.log.keep"; cp "$work/nginx/access.log" "$work/nginx/access.log.keep"
    echo -n "resumed: "
    "$program" "$sandbox" - 1
    echo "  asked after the kill: $(diff "$work/nginx/access.log.keep" "$work/nginx/access.log" | grep '^>' | grep film.ts | sed 's/^> //' | head -3)"
    cmp -s "$(stored_file "$sandbox" slow/film.ts)" "$work/www/film.ts" && echo "  stored copy matches" || echo "  STORED COPY DIFFERS"
    rm -rf "$sandbox"
done
