# Sourced by scripts/test before ctest: makes a Firebird server listen on 127.0.0.1 for the
# engine's loopback test suite and tells that suite how to reach it.
#
# Exports (only when a server is reachable and a test login could be made):
#   LV_FB_SERVER          host the suite connects to ("127.0.0.1")
#   LV_FB_USER            the test login (a user of the server's own, not SYSDBA)
#   LV_FB_PASSWORD_FILE   a file (mode 0600) holding that login's password; never printed
#   LV_FB_SERVER_DIR      a folder the server process may create test databases in
# Appends its stop command to the bash array `cleanup`.
#
# Starting needs root (the server runs as the "firebird" user the package made). Without root
# or without the package, nothing is exported and the suite reports why it skipped. Several
# test runs may overlap on one machine: they share one server, and the last one to leave stops
# it, and only when one of them started it.

lv_fb_state=/run/lumivane-firebird
lv_fb_port=3050
lv_fb_etc=/etc/firebird/3.0

lv_fb_reachable() {
  (exec 3<>"/dev/tcp/127.0.0.1/$lv_fb_port") 2>/dev/null
}

lv_fb_start_server() {
  # The package's init script works with and without systemd; fall back to the guardian itself.
  if command -v service >/dev/null 2>&1 && [[ -x /etc/init.d/firebird3.0 ]]; then
    service firebird3.0 start >/dev/null 2>&1 || true
  fi
  if ! lv_fb_reachable; then
    install -d -o firebird -g firebird -m 0770 /run/firebird3.0
    start-stop-daemon --start --quiet --chuid firebird \
      --pidfile /run/firebird3.0/firebird.pid --exec /usr/sbin/fbguard \
      -- -daemon -forever -pidfile /run/firebird3.0/firebird.pid >/dev/null 2>&1 || true
  fi
  local i
  for ((i = 0; i < 50; i++)); do
    lv_fb_reachable && return 0
    sleep 0.2
  done
  return 1
}

lv_fb_stop_server() {
  if [[ -x /etc/init.d/firebird3.0 ]]; then
    /etc/init.d/firebird3.0 stop >/dev/null 2>&1 || true
  fi
  start-stop-daemon --stop --quiet --oknodo --retry 10 --exec /usr/sbin/fbguard >/dev/null 2>&1 || true
  start-stop-daemon --stop --quiet --oknodo --retry 15 --exec /usr/sbin/firebird >/dev/null 2>&1 || true
}

# Leaves the shared server: drops this run's entry and stops the server when this was the last
# run and a run of ours started it.
lv_fb_leave() {
  local me=$1
  [[ -n "${LV_FB_USER:-}" ]] && lv_fb_drop_login "$LV_FB_USER" "$LV_FB_SERVER_DIR"
  (
    flock 9
    rm -f "$lv_fb_state/users/$me"
    local f
    for f in "$lv_fb_state"/users/*; do
      [[ -e "$f" ]] || continue
      kill -0 "${f##*/}" 2>/dev/null || rm -f "$f"
    done
    if [[ -z "$(ls -A "$lv_fb_state/users" 2>/dev/null)" && -e "$lv_fb_state/started" ]]; then
      lv_fb_stop_server
      rm -f "$lv_fb_state/started"
    fi
  ) 9>"$lv_fb_state/lock"
  if [[ -n "${LV_FB_PASSWORD_FILE:-}" ]]; then
    rm -rf "$LV_FB_SERVER_DIR" "${LV_FB_PASSWORD_FILE%/*}"
  fi
}

lv_fb_sysdba_password() {
  sed -n 's/^ISC_PASSWORD=//p' "$lv_fb_etc/SYSDBA.password" 2>/dev/null | tr -d "\"'"
}

# Drops this run's test login; each run has its own, so overlapping runs never change each
# other's password.
lv_fb_drop_login() {
  local user=$1 dir=$2 sysdba_pw
  sysdba_pw=$(lv_fb_sysdba_password)
  [[ -n "$sysdba_pw" && -d "$dir" ]] || return 0
  ISC_USER=SYSDBA ISC_PASSWORD="$sysdba_pw" isql-fb -q >/dev/null 2>&1 <<EOF2 || true
create database '127.0.0.1:$dir/drop.fdb';
drop user $user using plugin Srp;
commit;
drop database;
EOF2
}

# Makes the test login with a fresh random password through the server, as SYSDBA, whose
# password the package keeps in a root-only file. The passwords travel in the environment and
# on standard input, never on a command line. Users live in the server's security database;
# a scratch database in the test folder gives the statements an attachment to run in.
lv_fb_make_login() {
  local pwfile=$1 dir=$2 user=$3 sysdba_pw pw
  sysdba_pw=$(lv_fb_sysdba_password)
  [[ -n "$sysdba_pw" ]] || return 1
  pw=$(head -c 32 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 20)
  [[ ${#pw} -ge 12 ]] || return 1
  ISC_USER=SYSDBA ISC_PASSWORD="$sysdba_pw" isql-fb -q >/dev/null 2>&1 <<EOF2 || return 1
create database '127.0.0.1:$dir/login.fdb';
create or alter user $user password '$pw' using plugin Srp;
grant create database to user $user;
commit;
drop database;
EOF2
  (umask 077 && printf '%s' "$pw" >"$pwfile")
}

lv_fb_setup() {
  [[ $EUID -eq 0 ]] || { echo "firebird.sh: not root; the loopback Firebird suite will skip"; return 0; }
  [[ -x /usr/sbin/fbguard ]] || { echo "firebird.sh: firebird3.0-server is not installed"; return 0; }
  mkdir -p "$lv_fb_state/users"
  local me=$$ ok=1 user="LV_TEST_$$"
  (
    flock 9
    if ! lv_fb_reachable; then
      if lv_fb_start_server; then
        : >"$lv_fb_state/started"
      else
        exit 1
      fi
    fi
    : >"$lv_fb_state/users/$me"
  ) 9>"$lv_fb_state/lock" || ok=0
  if [[ $ok -eq 0 ]]; then
    echo "firebird.sh: the Firebird server did not start on 127.0.0.1:$lv_fb_port"
    return 0
  fi
  cleanup+=("lv_fb_leave $me")

  # The server process opens test databases itself, so their folder belongs to its user.
  local dir secrets
  dir=$(mktemp -d /tmp/lv-fb-data.XXXXXX)
  chown firebird:firebird "$dir"
  chmod 0770 "$dir"
  secrets=$(mktemp -d /tmp/lv-fb-login.XXXXXX)
  if ! lv_fb_make_login "$secrets/password" "$dir" "$user"; then
    echo "firebird.sh: could not make the test login as SYSDBA; the loopback suite will skip"
    rm -rf "$secrets" "$dir"
    return 0
  fi
  export LV_FB_SERVER=127.0.0.1
  export LV_FB_USER=$user
  export LV_FB_PASSWORD_FILE="$secrets/password"
  export LV_FB_SERVER_DIR="$dir"
  echo "firebird.sh: server on 127.0.0.1:$lv_fb_port, test login $LV_FB_USER"
}

lv_fb_setup
