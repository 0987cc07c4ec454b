#!/usr/bin/env bash
# End to end on Windows: the Windows host CLI in a Windows installation
# folder prints a file through the local cloud, which runs natively on Linux
# in the same network namespace as the Wine server.
#   e2e_print.sh <linux bin folder> <windows bin folder> <scenario>
# Scenarios: print, cancel, terms-accepted, terms-refused,
# untrusted-ca, untrusted-smarthome-root, non-ascii-folder,
# no-account-service, base-without-version-check.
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
wine=${SKYQUILL_WINE64:-/usr/lib/wine/wine64}

work=$(mktemp -d "${TMPDIR:-/tmp}/skyquill-win-e2e.XXXXXX")
cloud_pid=
cleanup() {
  if [ -n "$cloud_pid" ]; then
    kill "$cloud_pid" 2>/dev/null || true
    wait "$cloud_pid" 2>/dev/null || true
  fi
  [ -n "${SKYQUILL_E2E_KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
# A time-out's signal still stops the cloud.
trap 'exit 1' TERM INT
fail() {
  echo "FAIL: $*" >&2
  for f in "$work"/cli.out "$run"/log/skyquill.log "$run"/account_calls.log "$work"/cloud.log; do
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
{
  echo "127.0.0.1 localhost"
  for address in "${!names[@]}"; do echo "$address ${names[$address]}"; done
} > "$work/hosts"
mount --bind "$work/hosts" /etc/hosts

# One scenario installs into a folder whose name is outside ASCII: the
# product's narrow paths are then in the ANSI code page, never UTF-8.
install=$work/install
[ "$scenario" = non-ascii-folder ] && install=$work/Drucker-$'\xc3\xbc'-install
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
  printf 'subjectAltName=IP:%s,DNS:%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' \
    "$address" "${names[$address]}" > "$work/$service.ext"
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
if [ "$scenario" = non-ascii-folder ]; then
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
trap 'clear_terms; cleanup' EXIT

options=()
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
  *) fail "unknown scenario $scenario" ;;
esac

"$linux_bin/skyquill-cloud" --state "$work/state.json" --pki "$work/pki" \
  > "$work/cloud.log" 2>&1 &
cloud_pid=$!
for _ in $(seq 100); do
  grep -q '^ready' "$work/cloud.log" 2>/dev/null && break
  sleep 0.1
done
grep -q '^ready' "$work/cloud.log" || fail "the local cloud did not start"

head -c 100000 /dev/urandom > "$work/document.prn"
cd "$install"
set +e
WINEDEBUG=${SKYQUILL_E2E_WINEDEBUG:-${WINEDEBUG:-}} \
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
  print|terms-accepted|non-ascii-folder)
    task=$(sed -n 's/^ *task \(.*\)$/\1/p' "$work/cli.txt")
    [ -n "$task" ] || fail "no task identifier"
    for _ in $(seq 100); do [ -f "$printed_dir/$task.prn" ] && break; sleep 0.1; done
    cmp "$work/document.prn" "$printed_dir/$task.prn" || fail "printed file differs"
    echo "printed byte for byte: $printed_dir/$task.prn"
    # The route SDK got Windows paths in the ANSI code page: its
    # configuration below the installation, its cache below the common
    # application-data folder.
    cache=${WINEPREFIX:-$HOME/.wine}/drive_c/ProgramData/Comms/Corvo/cache/orbis_cache
    config=$(windows_path "$install" | iconv -f UTF-8 -t WINDOWS-1252)
    LC_ALL=C grep -aqF "$config\config\local_config\orbisConfig.json" "$cache/init_record.bin" ||
      fail "the route SDK was not given the installation's configuration"
    grep -aqF 'C:\ProgramData\Comms\Corvo\cache\orbis_cache' "$cache/init_record.bin" ||
      fail "the route SDK's cache is not below the common application-data folder" ;;
  cancel)
    task=$(sed -n 's/^ *task \(.*\)$/\1/p' "$work/cli.txt")
    grep -q "print DELETE /print/v1/tasks/$task\|print [A-Z]* /print/v1/tasks/$task" "$work/cloud.log" ||
      fail "the cancel never reached /print/v1/tasks/$task"
    [ ! -e "$printed_dir/$task.prn" ] || fail "a cancelled task was printed" ;;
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
echo "PASS: $scenario"
