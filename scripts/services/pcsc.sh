# Sourced by scripts/test before ctest: a PC/SC daemon (pcscd) with the virtual reader of
# vsmartcard (vpcd), for the smart-card tests. The tests put a card in and take it out by
# starting and stopping the card emulator (vicc) themselves.
#
# Exports (only when a daemon runs and the emulator can start):
#   LV_VICC              the emulator program
#   LV_VICC_PYTHONPATH   the module path the emulator needs (Debian 12 keeps its modules under
#                        a path Python does not search, and names PyCryptodome "Cryptodome")
# Appends its stop command to the bash array `cleanup` when it started the daemon.

lv_pcsc_started=""

lv_pcsc_running() {
  pgrep -x pcscd >/dev/null 2>&1
}

lv_pcsc_setup() {
  command -v pcscd >/dev/null 2>&1 || return 1
  command -v vicc >/dev/null 2>&1 || return 1
  [[ -f /etc/reader.conf.d/vpcd ]] || return 1
  if ! lv_pcsc_running; then
    [[ $(id -u) -eq 0 ]] || return 1
    pcscd --foreground >/dev/null 2>&1 &
    lv_pcsc_started=$!
    cleanup+=("kill $lv_pcsc_started")
    local i
    for ((i = 0; i < 50; i++)); do
      [[ -S /run/pcscd/pcscd.comm ]] && break
      sleep 0.1
    done
  fi
  local shim="${TMPDIR:-/tmp}/lumivane-vicc-python"
  mkdir -p "$shim"
  if [[ -d /usr/lib/python3/dist-packages/Cryptodome && ! -e "$shim/Crypto" ]]; then
    ln -s /usr/lib/python3/dist-packages/Cryptodome "$shim/Crypto"
  fi
  local path="$shim"
  [[ -d /usr/lib/python3/site-packages/virtualsmartcard ]] &&
    path="/usr/lib/python3/site-packages/virtualsmartcard:$path"
  # The emulator runs under the interpreter its first line names.
  local python
  python=$(head -1 "$(command -v vicc)" | sed -e 's/^#! *//' -e 's/ .*$//')
  [[ -x "$python" ]] || python=python3
  PYTHONPATH="$path" "$python" -c "import virtualsmartcard.VirtualSmartcard" 2>/dev/null || return 1
  export LV_VICC="$(command -v vicc)"
  export LV_VICC_PYTHONPATH="$path"
}

lv_pcsc_setup || true
