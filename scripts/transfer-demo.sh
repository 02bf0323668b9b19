#!/usr/bin/env bash
# The transfer demo: installs what is missing, builds, starts the local
# stand-in of the service with the demo account, logs in to it and shows the
# account's folder tree, runs the client's transfer code against it (an
# upload cut half way and resumed, a download, checksums), then lists what
# the build holds.
set -euo pipefail
export LC_ALL=C.UTF-8
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$top/scripts/setup.sh"
build="${VK_BUILD_DIR:-$top/build}"

work="$(mktemp -d /tmp/vantorkiv-run.XXXXXX)"
service_pid=""
cleanup() {
  [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null && wait "$service_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

echo
echo "== Starting the local stand-in of the service (demo account \"demo\", password \"demo\")"
"$build/bin/vantor-local-service" --port 0 --data "$work/data" \
  --fixture "$top/resources/demo-fixture.txt" >"$work/service.out" 2>&1 &
service_pid=$!
port=""
for _ in $(seq 1 100); do
  port="$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/service.out" | head -n1)"
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { echo "The stand-in did not start:"; cat "$work/service.out"; exit 1; }
echo "   listening on 127.0.0.1:$port"

ns="http://vantor.local/"
soap() { # method, inner XML -> reply body on stdout
  local body="<?xml version=\"1.0\" encoding=\"UTF-8\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><$1 xmlns=\"$ns\">$2</$1></s:Body></s:Envelope>"
  exec 3<>"/dev/tcp/127.0.0.1/$port"
  printf 'POST /services/VantorKivService.svc HTTP/1.0\r\nHost: 127.0.0.1:%s\r\nContent-Type: text/xml;charset=utf-8\r\nSOAPAction: %sIVantorKivService/%s\r\nContent-Length: %s\r\n\r\n%s' \
    "$port" "$ns" "$1" "${#body}" "$body" >&3
  sed '1,/^\r$/d' <&3
  exec 3<&-
}
field() { sed -n "s:.*<$1>\([^<]*\)</$1>.*:\1:p" | head -n1; }

hash="$(printf demo | md5sum | cut -d' ' -f1)"
reply="$(soap Auth "<name>demo</name><passHash>$hash</passHash><ver>4</ver><client><name>vantorkiv</name><version>2.0.5</version></client>")"
status="$(field status <<<"$reply")"
echo "== Log in as demo: $status"
[ "$status" = Ok ] || { echo "$reply"; exit 1; }
token="$(field token <<<"$reply")"
drommel="$(field drommelId <<<"$reply")"

reply="$(soap Folders "<token>$token</token><drommelId>$drommel</drommelId><folderId>0</folderId><depth>0</depth>")"
echo "== Folder tree of the demo account ($(field status <<<"$reply")):"
grep -o '<name>[^<]*</name>' <<<"$reply" | sed 's:<name>\(.*\)</name>:   \1:'

soap Logout "<token>$token</token>" >/dev/null
echo "== Logged out"

echo
echo "== The client's transfer code against the stand-in: upload with resume, download, checksum"
"$build/bin/vantor-demo-transfer" --service "127.0.0.1:$port" --size-mib 50 --work "$work"

echo
echo "Programs built in $build/bin:"
ls -1 "$build/bin" | sed 's/^/   /'
echo "Test suites (run them with: bash scripts/test.sh):"
(cd "$build" && ctest -N | sed -n 's/^ *Test *#[0-9]*: /   /p')
