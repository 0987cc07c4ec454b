#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# End to end on Windows: the Windows host CLI in a Windows installation
# folder prints a file through the local cloud, which runs natively on Linux
# in the same network namespace as the Wine server.
#   e2e_print.sh <linux bin folder> <windows bin folder> <scenario>
#                [<windows test bin folder>]
# Scenarios: print, cancel, terms-accepted, terms-refused,
# untrusted-ca, untrusted-smarthome-root, non-ascii-folder,
# no-account-service, base-without-version-check, proxy-manual, proxy-pac,
# tls-below-12, cjk-folder-936, cjk-folder-1252.
set -euo pipefail
# libcurl's Schannel backend matches only DNS names of a certificate when it
# is given a CA file, never IP addresses: on Windows the services are reached
# by name, mapped to the fixed loopback addresses in a private /etc/hosts.
if [ -z "${SKYQUILL_E2E_HOSTS:-}" ]; then
  export SKYQUILL_E2E_HOSTS=1
  exec unshare --mount "$0" "$@"
fi
linux_bin=$1
win_bin=$2
scenario=$3
test_bin=${4:-$win_bin}
wine=${SKYQUILL_WINE64:-/usr/lib/wine/wine64}

work=$(mktemp -d "${TMPDIR:-/tmp}/skyquill-win-e2e.XXXXXX")
cloud_pid= proxy_pid= pac_pid= tls11_pid=
cleanup() {
  local pid
  for pid in $cloud_pid $proxy_pid $pac_pid $tls11_pid; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  [ -n "${SKYQUILL_E2E_KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
# A time-out's signal still stops the cloud.
trap 'exit 1' TERM INT
fail() {
  echo "FAIL: $*" >&2
  for f in "$work"/cli.out "$run"/log/skyquill.log "$run"/account_calls.log "$work"/cloud.log \
           "$work"/tinyproxy.log "$work"/pac_host.log "$work"/tls11.log; do
    [ -f "$f" ] && { echo "--- $f" >&2; cat "$f" >&2; }
  done
  exit 1
}

# Wine sees the Linux file system as drive Z:.
windows_path() { local p=${1//\//\\}; printf 'Z:%s' "$p"; }

# Rewrites the path members of a pretty-printed JSON file into Windows form.
windows_json() {
  local file=$1 line out=
  local pattern='^( *"(caFile|callLog|logFile|registryRoot|userAppData)": ")(/[^"]*)(".*)$'
  while IFS= read -r line || [ -n "$line" ]; do
    if [[ $line =~ $pattern ]]; then
      local value=${BASH_REMATCH[3]}
      line="${BASH_REMATCH[1]}Z:${value//\//\\\\}${BASH_REMATCH[4]}"
    fi
    out+="$line"$'\n'
  done < "$file"
  printf '%s' "$out" > "$file"
}

declare -A names=([127.0.0.11]=oauth.skyquill.test [127.0.0.12]=smarthome.skyquill.test
                  [127.0.0.13]=print.skyquill.test)
# The account service's own sign-in request reaches the account host by a
# second name, so that in the proxy scenarios the product's name for it can
# lead nowhere but through the proxy.
account_name=account.skyquill.test
# Where each name leads: for the programs under Wine, and for the proxy.
declare -A wine_at=([oauth.skyquill.test]=127.0.0.11 [smarthome.skyquill.test]=127.0.0.12
                    [print.skyquill.test]=127.0.0.13 [$account_name]=127.0.0.11)
declare -A proxy_at=([oauth.skyquill.test]=127.0.0.11 [print.skyquill.test]=127.0.0.13
                     [smarthome.skyquill.test]=127.0.0.212)
case $scenario in
  proxy-*)
    # Nothing listens there: a request the product sends past the proxy to
    # the token or print host fails, and so does a device list sent through
    # it.
    wine_at[oauth.skyquill.test]=127.0.0.211
    wine_at[print.skyquill.test]=127.0.0.213 ;;
esac
hosts_file() {
  local -n at=$1
  echo "127.0.0.1 localhost"
  for name in "${!at[@]}"; do echo "${at[$name]} $name"; done
}
hosts_file wine_at > "$work/hosts"
hosts_file proxy_at > "$work/proxy-hosts"
mount --bind "$work/hosts" /etc/hosts

# One scenario installs into a folder whose name is outside ASCII: the
# product's narrow paths are then in the ANSI code page, never UTF-8.
install=$work/install
case $scenario in
  non-ascii-folder) install=$work/Drucker-$'\xc3\xbc'-install ;;
  # "打印机" (printer): in code page 936, not in 1252.
  cjk-folder-*) install=$work/$'\xe6\x89\x93\xe5\x8d\xb0\xe6\x9c\xba'-install ;;
esac
run=$install/run
"$linux_bin/skyquill-mkinstall" "$install" --pki "$work/pki" \
  --state-out "$work/state.json" > "$work/mkinstall.txt" || fail "mkinstall"

# The server certificates again, from the same keys and issuers, now naming
# their host by DNS name as well as by address. Valid from an hour ago, as
# the cloud's own are, so no clock step can make them not yet valid.
mkdir -p "$work/ca/new"
: > "$work/ca/index.txt"
cat > "$work/ca/ca.cnf" <<CONF
[ca]
default_ca = reissue
[reissue]
database = $work/ca/index.txt
new_certs_dir = $work/ca/new
serial = $work/ca/serial
default_md = sha256
policy = any
unique_subject = no
[any]
commonName = supplied
CONF
reissue() {
  local service=$1 address=$2 issuer=$3 issuer_key=$4 serial=$5
  openssl req -new -key "$work/pki/$service-key.pem" -subj "/CN=${names[$address]}" \
    -out "$work/$service.csr" 2>/dev/null
  local alias=
  [ "$service" = oauth ] && alias=",DNS:$account_name"
  printf 'subjectAltName=IP:%s,DNS:%s%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' \
    "$address" "${names[$address]}" "$alias" > "$work/$service.ext"
  # Wine's crypt32 rejects an ECDSA signature whose r or s is below 2^248,
  # so shorter than the curve's 32 bytes (about one in a hundred signatures):
  # sign again until neither is.
  local attempt
  for attempt in $(seq 20); do
    echo "$serial" > "$work/ca/serial"
    : > "$work/ca/index.txt"
    openssl ca -batch -notext -config "$work/ca/ca.cnf" -in "$work/$service.csr" \
      -cert "$work/pki/$issuer" -keyfile "$work/pki/$issuer_key" \
      -startdate "$(date -u -d '-1 hour' +%Y%m%d%H%M%SZ)" \
      -enddate "$(date -u -d '+2 days' +%Y%m%d%H%M%SZ)" \
      -extfile "$work/$service.ext" -out "$work/pki/$service-cert.pem" 2>/dev/null ||
      fail "cannot reissue the $service certificate"
    full_length_signature "$work/pki/$service-cert.pem" && return 0
  done
  fail "no full-length signature for the $service certificate"
}
full_length_signature() {
  local at values
  at=$(openssl asn1parse -in "$1" | sed -n 's/^ *\([0-9]*\):.*BIT STRING.*/\1/p' | tail -n1)
  # asn1parse shows each integer's value without leading zero bytes.
  values=$(openssl asn1parse -in "$1" -strparse "$at" | sed -n 's/.*prim: INTEGER *://p')
  [ "$(echo "$values" | wc -l)" -eq 2 ] && ! echo "$values" | grep -qvE '^[0-9A-F]{64}$'
}
# The roots' own signatures are checked too: a short one is signed again
# with the same key, which keeps every certificate it issued valid.
for root in cacert:ca-key smarthomerootcert:smarthome-root-key; do
  cert=$work/pki/${root%%:*}.pem key=$work/pki/${root#*:}.pem
  for _ in $(seq 20); do
    full_length_signature "$cert" && break
    openssl x509 -in "$cert" -signkey "$key" -days 30 -out "$cert.new" 2>/dev/null &&
      mv "$cert.new" "$cert"
  done
  full_length_signature "$cert" || fail "no full-length signature for $cert"
  cp "$cert" "$install/config/"
done
reissue oauth 127.0.0.11 cacert.pem ca-key.pem 1011
reissue print 127.0.0.13 cacert.pem ca-key.pem 1013
reissue smarthome 127.0.0.12 smarthomerootcert.pem smarthome-root-key.pem 1012
for f in config/local_config/skyquill_config.xml config/local_config/orbisConfig.json \
         lumo_account.json host_settings.json; do
  for address in "${!names[@]}"; do
    sed -i "s#https://$address#https://${names[$address]}#g" "$install/$f"
  done
done
# The Linux programs and libraries give way to the Windows ones.
rm -f "$install"/skyquill-testhost "$install"/lib*.so*
for f in skyquill-print.exe skyquill.dll ovutils.dll orbis.dll VIRorudovEvu.dll \
         lumocore_base.dll libcurl.dll; do
  cp "$win_bin/$f" "$install/"
done
case $scenario in
  proxy-*) sed -i "s#https://oauth.skyquill.test#https://$account_name#g" "$install/lumo_account.json" ;;
esac
if [ "$scenario" = non-ascii-folder ] || [[ $scenario == cjk-folder-* ]]; then
  # The stand-ins read their settings as UTF-8 and hand paths on unchanged;
  # theirs stay in ASCII so only the product meets the folder's name.
  run=$work/run
  mkdir -p "$run"
  cp "$install/config/cacert.pem" "$work/stand-in-ca.pem"
  sed -i -e "s#\"caFile\": \"[^\"]*\"#\"caFile\": \"$work/stand-in-ca.pem\"#" \
    -e "s#\"callLog\": \"[^\"]*\"#\"callLog\": \"$run/account_calls.log\"#" \
    "$install/lumo_account.json"
  for member in logFile:log/skyquill.log userAppData:userdata registryRoot:registry; do
    sed -i "s#\"${member%%:*}\": \"[^\"]*\"#\"${member%%:*}\": \"$run/${member#*:}\"#" \
      "$install/host_settings.json"
  done
fi
windows_json "$install/lumo_account.json"
windows_json "$install/host_settings.json"

# Terms-of-use versions live in the real registry, under the user's SID.
terms_key='HKCU\SOFTWARE\Orvanta\Papyra\TMS'
clear_terms() { "$wine" reg delete "$terms_key" /f >/dev/null 2>&1 || true; }
set_terms() {
  "$wine" reg add "$terms_key\Local" /v 526 /d "$1" /f >/dev/null
  "$wine" reg add "$terms_key\Signed\526" /v Version /d "$2" /f >/dev/null
}
clear_terms

# The user's Internet settings as WinHTTP reads them: version, change
# counter, flags, then the manual proxy, its bypass list and the
# configuration script's URL, each a length-prefixed byte text.
connections_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings\Connections'
clear_proxy() {
  "$wine" reg delete "$connections_key" /v DefaultConnectionSettings /f >/dev/null 2>&1 || true
}
le32() { printf '%02x%02x%02x%02x' $(($1 & 255)) $((($1 >> 8) & 255)) \
  $((($1 >> 16) & 255)) $((($1 >> 24) & 255)); }
counted() { le32 ${#1}; printf '%s' "$1" | od -An -v -tx1 | tr -d ' \n'; }
set_proxy() {  # flags, manual proxy, script URL
  local hex
  hex=$(le32 0x46; le32 0; le32 "$1"; counted "$2"; counted ""; counted "$3"; printf '0%.0s' $(seq 64))
  "$wine" reg add "$connections_key" /v DefaultConnectionSettings /t REG_BINARY /d "$hex" /f >/dev/null
}
clear_proxy
trap 'clear_terms; clear_proxy; cleanup' EXIT

# tinyproxy in a mount namespace of its own, where the names lead to the
# services; it logs each CONNECT with its target.
proxy_address=127.0.0.20:3128
start_proxy() {
  cat > "$work/tinyproxy.conf" <<CONF
Port ${proxy_address#*:}
Listen ${proxy_address%:*}
Allow 127.0.0.0/8
ConnectPort 443
MaxClients 20
LogLevel Connect
LogFile "$work/tinyproxy.log"
CONF
  unshare --mount bash -c 'mount --bind "$1" /etc/hosts && exec tinyproxy -d -c "$2"' \
    _ "$work/proxy-hosts" "$work/tinyproxy.conf" > "$work/tinyproxy.out" 2>&1 &
  proxy_pid=$!
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/${proxy_address%:*}/${proxy_address#*:}") 2>/dev/null && return 0
    sleep 0.05
  done
  fail "tinyproxy did not start"
}
# The CONNECT targets the proxy was asked for, one line each, sorted.
proxy_targets() {
  sed -n 's/.*Request (file descriptor [0-9]*): CONNECT \([^ ]*\) .*/\1/p' \
    "$work/tinyproxy.log" | sort
}

wine_env=()

options=() cloud_options=()
expect_rc=0
case $scenario in
  print|non-ascii-folder) ;;
  cancel)
    # Printing waits long enough for the cancel to come first.
    sed -i 's/"printDelayMs": 0/"printDelayMs": 60000/' "$work/state.json"
    options=(--cancel) ;;
  terms-accepted) set_terms 3 3 ;;
  terms-refused) set_terms 4 3; expect_rc=1 ;;
  untrusted-ca)
    # A CA file that does not issue the services' certificates: libcurl
    # checks the chain itself when given one, so the sign-in fails.
    cp "$work/pki/wrongrootcert.pem" "$install/config/cacert.pem"
    expect_rc=1 ;;
  no-account-service)
    rm "$install/VIRorudovEvu.dll"
    expect_rc=1 ;;
  base-without-version-check)
    # A base library that lacks CheckBaseSdkVersion binds nothing, although
    # the function is never called.
    cp "$win_bin/lumocore_base_nocheck.dll" "$install/lumocore_base.dll"
    expect_rc=1 ;;
  untrusted-smarthome-root)
    # The product's device-list request checks the smart-home service's
    # certificate against this file.
    cp "$work/pki/wrongrootcert.pem" "$install/config/smarthomerootcert.pem"
    expect_rc=1 ;;
  proxy-manual)
    start_proxy
    set_proxy 3 "$proxy_address" "" ;;  # direct and manual proxy
  proxy-pac)
    start_proxy
    printf 'function FindProxyForURL(url, host) { return "PROXY %s"; }\n' \
      "$proxy_address" > "$work/proxy.pac"
    # Started, and its own first evaluation done, before the print (see
    # pac_host.cpp); its URL file appears only then.
    "$wine" "$test_bin/pac_host.exe" "$(windows_path "$work/proxy.pac")" \
      "$(windows_path "$work/pac-url")" > "$work/pac_host.log" 2>&1 &
    pac_pid=$!
    for _ in $(seq 600); do
      [ -s "$work/pac-url" ] && break
      kill -0 "$pac_pid" 2>/dev/null || fail "pac_host.exe exited"
      sleep 0.1
    done
    [ -s "$work/pac-url" ] || fail "pac_host.exe did not serve the script"
    cat "$work/pac_host.log"
    # Direct and script; no manual proxy to fall back on.
    set_proxy 5 "" "$(tr -d '\r\n' < "$work/pac-url")" ;;
  tls-below-12)
    # The smart-home address offers TLS 1.0 and 1.1 only, with the
    # service's own certificate; the cloud's service moves aside.
    cloud_options=(--bind-smarthome 127.0.0.12:8443)
    openssl s_server -accept 127.0.0.12:443 -www -msg \
      -cert "$work/pki/smarthome-cert.pem" -key "$work/pki/smarthome-key.pem" \
      -no_tls1_2 -no_tls1_3 -cipher 'DEFAULT:@SECLEVEL=0' \
      > "$work/tls11.log" 2>&1 < /dev/null &
    tls11_pid=$!
    expect_rc=1 ;;
  cjk-folder-936)
    # Wine takes the ANSI code page from the locale: Chinese (PRC) is 936.
    # The locale is compiled into the test's own folder.
    mkdir -p "$work/locale"
    localedef -i zh_CN -f UTF-8 "$work/locale/zh_CN.UTF-8" >/dev/null 2>&1 ||
      fail "cannot compile the zh_CN.UTF-8 locale (package locales)"
    wine_env=(LOCPATH="$work/locale" LC_ALL=zh_CN.UTF-8) ;;
  cjk-folder-1252)
    # The folder's name has no form in code page 1252, so the host's narrow
    # paths cannot name it: the library is not even loaded, as documented.
    # The C locale is Wine's English (United States), code page 1252.
    wine_env=(LC_ALL=C.UTF-8)
    expect_rc=1 ;;
  *) fail "unknown scenario $scenario" ;;
esac

"$linux_bin/skyquill-cloud" --state "$work/state.json" --pki "$work/pki" \
  "${cloud_options[@]}" > "$work/cloud.log" 2>&1 &
cloud_pid=$!
for _ in $(seq 100); do
  grep -q '^ready' "$work/cloud.log" 2>/dev/null && break
  sleep 0.1
done
grep -q '^ready' "$work/cloud.log" || fail "the local cloud did not start"

head -c 100000 /dev/urandom > "$work/document.prn"
cd "$install"
set +e
env "${wine_env[@]}" WINEDEBUG=${SKYQUILL_E2E_WINEDEBUG:-${WINEDEBUG:-}} \
  "$wine" "$install/skyquill-print.exe" --product SQ-P100 --device SN100001 "${options[@]}" \
  "$(windows_path "$work/document.prn")" > "$work/cli.out" 2>&1
rc=$?
set -e
tr -d '\r' < "$work/cli.out" > "$work/cli.txt"
cat "$work/cli.txt"
[ "$rc" -eq "$expect_rc" ] || fail "skyquill-print.exe exited $rc, expected $expect_rc"

# No secret of the state file reaches the log or the program's output.
log=$run/log/skyquill.log
for secret in $(sed -n 's/^ *"\(secret\|password\)": "\([^"]*\)".*/\2/p' "$work/state.json"); do
  ! grep -qF -- "$secret" "$log" "$work/cli.txt" || fail "a secret reached the log or output"
done

printed_dir=$install/printed/SN100001
case $scenario in
  print|terms-accepted|non-ascii-folder|proxy-*|cjk-folder-936)
    task=$(sed -n 's/^ *task \(.*\)$/\1/p' "$work/cli.txt")
    [ -n "$task" ] || fail "no task identifier"
    for _ in $(seq 100); do [ -f "$printed_dir/$task.prn" ] && break; sleep 0.1; done
    cmp "$work/document.prn" "$printed_dir/$task.prn" || fail "printed file differs"
    echo "printed byte for byte: $printed_dir/$task.prn"
    # The route SDK got Windows paths in the ANSI code page: its
    # configuration below the installation, its cache below the common
    # application-data folder.
    cache=${WINEPREFIX:-$HOME/.wine}/drive_c/ProgramData/Comms/Corvo/cache/orbis_cache
    code_page=WINDOWS-1252
    [ "$scenario" = cjk-folder-936 ] && code_page=CP936
    config=$(windows_path "$install" | iconv -f UTF-8 -t "$code_page")
    LC_ALL=C grep -aqF "$config\config\local_config\orbisConfig.json" "$cache/init_record.bin" ||
      fail "the route SDK was not given the installation's configuration"
    grep -aqF 'C:\ProgramData\Comms\Corvo\cache\orbis_cache' "$cache/init_record.bin" ||
      fail "the route SDK's cache is not below the common application-data folder" ;;
  cancel)
    task=$(sed -n 's/^ *task \(.*\)$/\1/p' "$work/cli.txt")
    grep -q "print DELETE /print/v1/tasks/$task\|print [A-Z]* /print/v1/tasks/$task" "$work/cloud.log" ||
      fail "the cancel never reached /print/v1/tasks/$task"
    [ ! -e "$printed_dir/$task.prn" ] || fail "a cancelled task was printed" ;;
  cjk-folder-1252)
    # The host's narrow path of its own folder holds "?" for each character
    # 1252 lacks, and no such folder exists.
    grep -qF 'cannot load ' "$work/cli.txt" && grep -qF '\???-install\skyquill.dll' "$work/cli.txt" ||
      fail "expected the host's refusal to load the library from ???-install"
    ! grep -q '^\(oauth\|smarthome\|print\) [A-Z]' "$work/cloud.log" ||
      fail "an unbound module reached the cloud" ;;
  tls-below-12)
    grep -q 'returned 1005' "$work/cli.txt" || fail "expected result 1005"
    grep -q '^oauth POST /oauth2/v3/token 200' "$work/cloud.log" || fail "no sign-in"
    hellos=$(grep -c '^<<< .*ClientHello' "$work/tls11.log" || true)
    [ "$hellos" -ge 1 ] || fail "the TLS 1.1 service was never reached"
    ! grep -q '^<<< .*ApplicationData' "$work/tls11.log" ||
      fail "a request went to a service below TLS 1.2"
    ! grep -q '^>>> TLS 1.1, .*Finished' "$work/tls11.log" ||
      fail "a TLS 1.1 handshake completed"
    echo "TLS 1.1 service refused on $hellos attempts" ;;
  untrusted-ca)
    grep -q 'returned 1003' "$work/cli.txt" || fail "expected result 1003"
    grep -q 'AuthorizeFailed curl 60' "$run/account_calls.log" ||
      fail "the account service's request was not refused for its certificate"
    ! grep -q '^smarthome [A-Z]' "$work/cloud.log" || fail "devices were asked for" ;;
  no-account-service|base-without-version-check)
    grep -q 'InitLumoModule returned false' "$work/cli.txt" || fail "InitLumoModule bound"
    ! grep -q '^\(oauth\|smarthome\|print\) [A-Z]' "$work/cloud.log" ||
      fail "an unbound module reached the cloud" ;;
  untrusted-smarthome-root)
    grep -q 'returned 1005' "$work/cli.txt" || fail "expected result 1005"
    grep -q '^oauth POST /oauth2/v3/token 200' "$work/cloud.log" || fail "no sign-in"
    ! grep -q '^smarthome [A-Z]' "$work/cloud.log" ||
      fail "a request went to a service whose certificate is not trusted" ;;
  terms-refused)
    grep -q 'returned 1009' "$work/cli.txt" || fail "expected result 1009"
    ! grep -q '^\(oauth\|smarthome\|print\) [A-Z]' "$work/cloud.log" || fail "a refused start still reached the cloud"
    [ ! -d "$printed_dir" ] || fail "something was printed" ;;
esac
case $scenario in
  proxy-*)
    # Through the proxy go exactly the token requests and the print
    # service's requests; the device list goes direct. The names under Wine
    # lead nowhere for the first two, so none of them went past it.
    targets=$(proxy_targets | uniq)
    [ "$targets" = $'oauth.skyquill.test:443\nprint.skyquill.test:443' ] ||
      fail "CONNECT targets: $(echo $targets)"
    [ "$(grep -c '^oauth POST /oauth2/v3/token 200' "$work/cloud.log")" -eq 2 ] ||
      fail "expected two token exchanges"
    grep -q '^smarthome GET /smart-life/v3/devices 200' "$work/cloud.log" ||
      fail "the device list did not go direct"
    echo "through the proxy: $(proxy_targets | uniq -c | tr -s ' ' | tr '\n' ';')" ;;
esac
echo "PASS: $scenario"
