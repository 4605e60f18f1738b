# Shell helpers for Wine's msiexec, registry and service manager: sourced by the
# package tests (through tests/package/lib.sh), the demo and the benchmark. They
# need WINEPREFIX set and change nothing by being sourced.

# The Windows form (Z:\...) of a Unix path.
winpath() {
  local p
  p=$(realpath -m "$1")
  printf 'Z:%s' "${p//\//\\}"
}

# kelt_cmd_arg ARG: ARG as it stands on a cmd line in a batch file. Switches stay
# as they are; a path, and the value of PROPERTY=VALUE, go in double quotes, so
# that spaces and cmd's operators (& | < > ^) stay inside the argument; an empty
# value stays PROPERTY= (Wine's msiexec would keep "" as two characters). A "%"
# is doubled, as cmd expands variables in a batch file. A double quote cannot be
# passed this way: the helper refuses it.
kelt_cmd_arg() {
  local arg=$1
  if [[ "$arg" == *'"'* ]]; then
    echo "kelt_cmd_arg: a double quote cannot be passed to msiexec: [$arg]" >&2
    return 1
  fi
  arg=${arg//%/%%}
  if [[ "$arg" == /* ]]; then
    printf '%s' "$arg"
  elif [[ "$arg" =~ ^([A-Za-z_][A-Za-z0-9_.]*)=(.*)$ ]]; then
    if [ -z "${BASH_REMATCH[2]}" ]; then
      printf '%s=' "${BASH_REMATCH[1]}"
    else
      printf '%s="%s"' "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}"
    fi
  else
    printf '"%s"' "$arg"
  fi
}

# kelt_msiexec LOG ARGS...: runs msiexec with ARGS, a verbose log at LOG and no UI;
# prints msiexec's exit code as the installer gives it (1603, not the 8-bit 67).
# Wine hands only 8 bits of it to Linux, so a batch file reads it: the echo stands
# on a line of its own, as cmd expands %ERRORLEVEL% when it parses a line.
kelt_msiexec() {
  local log=$1; shift
  local code arg batch=$log.cmd line=msiexec
  for arg in "$@"; do
    line+=" $(kelt_cmd_arg "$arg")" || exit 1
  done
  line+=" /qn /l*v $(kelt_cmd_arg "$(winpath "$log")")"
  printf '@echo off\r\n%s\r\necho KELTRC=%%ERRORLEVEL%%\r\n' "$line" >"$batch"
  local attempt
  for attempt in 1 2 3; do
    rm -f "$log"
    wine cmd /c "$(winpath "$batch")" </dev/null >"$log.out" 2>&1 || true
    code=$(grep -a -o 'KELTRC=[0-9]*' "$log.out" | tail -n 1 | cut -d= -f2)
    # Under load Wine's cmd now and then fails to start msiexec at all ("Can't
    # recognize 'msiexec ...' as an internal or external command", 9009): nothing
    # ran, so the line is run again.
    [ "${code:-}" == 9009 ] && grep -aq "Can't recognize 'msiexec" "$log.out" || break
    cp "$log.out" "$log.out.$attempt"
    sleep 1
  done
  echo "${code:-255}"
}

# kelt_property LOG NAME: the last value the engine logged for property NAME.
kelt_property() {
  tr -d '\r' <"$1" | sed -n "s/^Property([SC]): $2 = \(.*\)$/\1/p" | tail -n 1
}

# kelt_reg_values KEY [reg options...]: every value `reg query KEY` prints, one a
# line as "NAME<tab>TYPE DATA" (a DWORD as 0x..., a multi-string joined by \0),
# the data's spaces kept; nothing when the key is missing.
kelt_reg_values() {
  local line name rest type data
  while IFS= read -r line; do
    line=${line%$'\r'}
    # A value line: four spaces, the name, four spaces, the type and its data.
    [[ "$line" == "    "*"    REG_"* ]] || continue
    rest=${line#"    "}
    name=${rest%%"    REG_"*}
    rest=${rest#"$name    "}
    type=${rest%%' '*}
    data=${rest#"$type"}
    printf '%s\t%s %s\n' "$name" "$type" "${data#"    "}"
  done < <(wine reg query "$@" </dev/null 2>/dev/null || true)
}

# kelt_reg_entry KEY NAME [reg options...]: "TYPE DATA" of one registry value as
# `reg query` prints it (a DWORD as 0x..., a multi-string joined by \0), with the
# data's spaces kept; nothing and status 1 when the value is missing. An empty
# NAME is the key's default value. Options such as /reg:64 go to `reg query`.
kelt_reg_entry() {
  local key=$1 name=$2 label entry
  shift 2
  local -a select=(/v "$name")
  label=$name
  if [ -z "$name" ]; then
    select=(/ve)
    label='(Default)'
  fi
  while IFS=$'\t' read -r name entry; do
    if [ "$name" == "$label" ]; then
      printf '%s\n' "$entry"
      return 0
    fi
  done < <(kelt_reg_values "$key" "${select[@]}" "$@")
  return 1
}

# kelt_reg_value KEY NAME [reg options...]: the data alone, as kelt_reg_entry.
kelt_reg_value() {
  local entry
  entry=$(kelt_reg_entry "$@") || return 1
  printf '%s\n' "${entry#* }"
}

# kelt_service_state NAME: the state word of `sc query` (RUNNING, STOPPED, ...),
# "absent" when neither the service manager nor the registry knows the service,
# "unregistered" when the manager still knows one whose key is gone (deleted while
# its process runs) and "unknown" for a key the manager does not know.
kelt_service_state() {
  local key="HKLM\\SYSTEM\\CurrentControlSet\\Services\\$1" state
  state=$({ wine sc query "$1" </dev/null 2>/dev/null || true; } | tr -d '\r' |
    sed -n 's/^ *STATE *: *[0-9]* *\([A-Z_]*\).*/\1/p' | head -n 1)
  if wine reg query "$key" </dev/null >/dev/null 2>&1; then
    echo "${state:-unknown}"
  elif [ -n "$state" ]; then
    echo unregistered
  else
    echo absent
  fi
}

# kelt_wait_service_state NAME STATE [SECONDS]: polls until the service is in
# STATE (default at most 5 s: a start, and a deletion that waits for the
# service's process to end, take a while under load); prints the last state.
kelt_wait_service_state() {
  local state i tries=$((${3:-5} * 10))
  for ((i = 0; i < tries; i++)); do
    state=$(kelt_service_state "$1")
    [ "$state" != "$2" ] || break
    sleep 0.1
  done
  echo "$state"
}

# kelt_short_md5 FILE: the installation hash's text of a file's MD5 digest: each
# byte in hex without its leading zero.
kelt_short_md5() {
  local hex i out=""
  hex=$(md5sum <"$1" | cut -c1-32)
  for ((i = 0; i < 32; i += 2)); do
    out+=$(printf '%x' "0x${hex:i:2}")
  done
  printf '%s\n' "$out"
}
