#!/usr/bin/env bash
# The HTTP check and the two browser actions as immediate actions of a real
# package, against the loopback HTTP server and the URL recorder as the browser.
source "$KELT_PACKAGE_LIB"

kelt_stage product.wxs "$KELT_SOURCE/packaging/keltinst.wxs" "$KELT_BIN/keltinst.dll"
echo "readme" >"$KELT_WORK/readme.txt"
kelt_build_package web.msi product.wxs
msi=$KELT_WORK/web.msi

# The recorder stands in for the browser; the prefix's handler is put back at the end.
recorded=$KELT_WORK/recorded
trap 'stop_server; kelt_restore_url_handler' EXIT
kelt_register_url_recorder "$recorded"

# start_server STATUS: a loopback server answering STATUS, for at most 120 s; sets port.
server_pid=
start_server() {
  rm -f "$KELT_WORK/port" "$KELT_WORK/requests"
  wine "$KELT_BIN/loopback_http_server.exe" "$1" "$(winpath "$KELT_WORK/port")" \
    "$(winpath "$KELT_WORK/requests")" 120 </dev/null >"$KELT_WORK/server.out" 2>&1 &
  server_pid=$!
  local i
  for ((i = 0; i < 100; i++)); do
    [ -s "$KELT_WORK/port" ] && break
    sleep 0.1
  done
  port=$(cat "$KELT_WORK/port" 2>/dev/null || echo 0)
  [ "$port" != 0 ] || kelt_fail "the loopback server did not start"
}
# Deleting the port file ends the server; it records what it received before it goes.
stop_server() {
  if [ -n "$server_pid" ]; then
    rm -f "$KELT_WORK/port"
    wait "$server_pid" 2>/dev/null || true
    server_pid=
  fi
}

# An answering server and the plain launch.
start_server 200
url="http://127.0.0.1:$port/kelt/welcome"
log=$KELT_WORK/available.log
rc=$(kelt_install "$log" "$msi" LAUNCH=plain "CHECK_URL=$url")
stop_server
kelt_expect_eq "install with an answering server" 0 "$rc"
kelt_expect_lines "$log" \
  "### MsiCheckHttpConnection START ###" \
  "### GetInstallerProperty (Name, Value):" \
  "OpenNonElevatedURL" \
  "$url" \
  "HTTP status 200, connection available 1" \
  "### MsiCheckHttpConnection END ###"
kelt_expect_eq "HttpConnectionAvailable" TRUE "$(kelt_property "$log" HttpConnectionAvailable)"
kelt_expect_eq "request on the wire" \
  "$(printf 'GET /kelt/welcome HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: Halvern Vorlix Setup\r\n\r\n' | od -c)" \
  "$(od -c <"$KELT_WORK/requests")"
kelt_expect_lines "$log" \
  "WinVer >= Vista, using shell interfaces to start non-elevated browser" \
  "start browser HRESULT 0x00000000" \
  "### MsiStartNonElevatedBrowser result 0x00000001 ###" \
  "### MsiStartNonElevatedBrowser END ###"
kelt_expect_eq "address opened" "$url" "$(kelt_recorded_address "$recorded")"
rc=$(kelt_uninstall "$KELT_WORK/available-uninstall.log" "$msi")
kelt_expect_eq "uninstall" 0 "$rc"

# A server that answers 404, and the launch with the product parameters.
rm -f "$recorded/url.txt"
start_server 404
url="http://127.0.0.1:$port/kelt/register"
log=$KELT_WORK/not-found.log
rc=$(kelt_install "$log" "$msi" LAUNCH=parameters "CHECK_URL=$url")
stop_server
kelt_expect_eq "install with a 404 server" 0 "$rc"
kelt_expect_lines "$log" "HTTP status 404, connection available 0" "### MsiCheckHttpConnection END ###"
kelt_expect_eq "HttpConnectionAvailable after 404" FALSE "$(kelt_property "$log" HttpConnectionAvailable)"
kelt_expect_lines "$log" \
  "WinVer >= Vista, using shell interfaces to start non-elevated browser" \
  "start browser HRESULT 0x00000000" \
  "### MsiStartNonElevatedBrowserWithParameter ($url""_1031_12.5.1_full) result 0x00000001 ###" \
  "### MsiStartNonElevatedBrowserWithParameter END ###"
kelt_expect_eq "address opened with parameters" "${url}_1031_12.5.1_full" "$(kelt_recorded_address "$recorded")"
kelt_uninstall "$KELT_WORK/not-found-uninstall.log" "$msi" >/dev/null

# Nothing listens: the check fails as a WinINet failure, the install goes on.
log=$KELT_WORK/closed.log
rc=$(kelt_install "$log" "$msi" "CHECK_URL=http://127.0.0.1:$port/kelt/closed")
kelt_expect_eq "install with a closed port" 0 "$rc"
kelt_expect_lines "$log" "Inet Exception 0x00002EFD" "### MsiCheckHttpConnection END ###"
kelt_expect_eq "HttpConnectionAvailable on a closed port" FALSE "$(kelt_property "$log" HttpConnectionAvailable)"
kelt_uninstall "$KELT_WORK/closed-uninstall.log" "$msi" >/dev/null

# An empty address: the parse line and no END line; the plain launch is not tried.
rm -f "$recorded/url.txt"
log=$KELT_WORK/empty.log
rc=$(kelt_install "$log" "$msi" LAUNCH=plain CHECK_URL=)
kelt_expect_eq "install with an empty address" 0 "$rc"
kelt_expect_lines "$log" "could not parse URL 0x00000057" "### MsiStartNonElevatedBrowser START ###"
kelt_expect_lines "$log" "property empty, aborting" "### MsiStartNonElevatedBrowser result 0x00000000 ###"
kelt_expect_eq "HttpConnectionAvailable for an empty address" FALSE "$(kelt_property "$log" HttpConnectionAvailable)"
[ ! -e "$recorded/url.txt" ] || kelt_fail "an empty address was launched"
kelt_uninstall "$KELT_WORK/empty-uninstall.log" "$msi" >/dev/null

kelt_finish
