# shellcheck shell=bash
# Sourced by scripts/install and scripts/uninstall: the install folder and the autostart entry.
# Solvane keeps its settings file and the wallpaper bitmap beside its executable, so it is
# installed as one folder of the user's own, never into a system-wide bin folder.

# The file scripts/install leaves in the program folder, so that scripts/uninstall knows the
# folder for a Solvane install also after the program itself has gone.
install_record=".solvane-install"

# The desktop module the program loads from beside itself for the desktop step.
module_file="libsolvane-desktops.so"

# The most monitors PerMonitor gives a bitmap of their own (layout/layout.h, kMaxMonitors):
# "Solvane Wallpaper.bmp", then "Solvane Wallpaper 2.bmp" up to this number.
max_monitors=32

# An XDG base folder: the variable's value when it is an absolute path, as the base directory
# rules require, else the fallback.
xdg_dir() {
  case "${1-}" in
    /*) printf '%s\n' "$1" ;;
    *) printf '%s\n' "$2" ;;
  esac
}

default_prefix() {
  if [ -n "${SOLVANE_PREFIX-}" ]; then
    printf '%s\n' "$SOLVANE_PREFIX"
  else
    printf '%s/solvane\n' "$(xdg_dir "${XDG_DATA_HOME-}" "$HOME/.local/share")"
  fi
}

user_unit_folder() {
  printf '%s/systemd/user\n' "$(xdg_dir "${XDG_CONFIG_HOME-}" "$HOME/.config")"
}

# Whether a systemd user manager answers for this user.
user_manager_runs() {
  command -v systemctl >/dev/null 2>&1 && systemctl --user show-environment >/dev/null 2>&1
}

# A time span as systemd reads one (30m, 2hours, 1w, "1h 30m"), longer than none, each number
# with its unit: a bare number, which systemd reads as seconds, is refused, as a user means
# minutes by it more often. systemd-analyze decides where it is installed; elsewhere the forms
# of systemd's own table of units.
time_span_units='usec|us|µs|msec|ms|seconds|second|sec|s|minutes|minute|min|m|hours|hour|hr|h|days|day|d|weeks|week|w|months|month|M|years|year|y'
valid_time_span() {
  local number='[0-9]+([.][0-9]+)?' blank=' *' micro
  [[ "$1" =~ ^$blank($number$blank($time_span_units)$blank)+$ ]] || return 1
  [[ "$1" =~ [1-9] ]] || return 1
  command -v systemd-analyze >/dev/null 2>&1 || return 0
  micro="$(LC_ALL=C systemd-analyze timespan "$1" 2>/dev/null |
    sed -n 's/^[[:space:]]*[uμ]s:[[:space:]]*//p')" || return 1
  [[ "$micro" =~ ^[0-9]+$ ]] && [ "$micro" != 0 ]
}

# systemd starts no program whose path holds a ", a \ or a ' (nor a "%" or a control
# character, which the autostart entry refuses too).
check_unit_path() {
  case "$1" in
    *[\"\'\\]*)
      echo "error: the folder name contains a \", a ' or a \\, from which systemd starts no program:" >&2
      echo "choose another folder, or install without --every" >&2
      return 1
      ;;
  esac
}

# The program's path as the command of an ExecStart line (check_unit_path passed): in double
# quotes, for the blanks.
unit_exec() {
  printf '"%s"\n' "$1"
}

# Standard input into a unit file, replaced whole.
write_unit() {
  local new
  new="$(mktemp "$(dirname "$1")/.solvane.unit.XXXXXX")"
  cat >"$new"
  chmod 0644 "$new"
  mv -f "$new" "$1"
}

# The applications menu's entry of Solvane: a new wallpaper now.
applications_file() {
  printf '%s/applications/solvane-now.desktop\n' "$(xdg_dir "${XDG_DATA_HOME-}" "$HOME/.local/share")"
}

autostart_file() {
  printf '%s/autostart/solvane.desktop\n' "$(xdg_dir "${XDG_CONFIG_HOME-}" "$HOME/.config")"
}

# An absolute path without trailing slashes; a relative one counts from the current folder.
absolute() {
  local p="$1"
  case "$p" in
    /*) ;;
    *) p="$PWD/$p" ;;
  esac
  while [ "${#p}" -gt 1 ] && [ "${p%/}" != "$p" ]; do p="${p%/}"; done
  printf '%s\n' "$p"
}

# A desktop entry holds UTF-8 text on single lines: a path with a control character or invalid
# UTF-8 cannot be written into one faithfully. Nor can a "%": the Exec rules double it, but
# GLib's desktops look for the program under the doubled name and skip the entry.
check_entry_path() {
  case "$1" in
    *%*)
      echo "error: the folder name contains a %, which autostart entries cannot hold: choose another" >&2
      return 1
      ;;
  esac
  if [ "${1//$'\n'/}" != "$1" ] || printf '%s' "$1" | LC_ALL=C grep -q '[[:cntrl:]]'; then
    echo "error: the folder name contains a control character (a line break?): choose another" >&2
    return 1
  fi
  if ! printf '%s' "$1" | iconv -f UTF-8 -t UTF-8 >/dev/null 2>&1; then
    echo "error: the folder name is not valid UTF-8, which a desktop entry cannot hold" >&2
    return 1
  fi
}

# The value of an Exec key that runs the program at path (no "%" in it) with no arguments. The
# Exec rules first: an argument with a reserved character goes in double quotes, with ", `, $
# and \ escaped by a backslash. Then the rules of every string value: each \ is written \\.
exec_value() {
  local v="$1"
  case "$v" in
    *[[:space:]\"\'\\\>\<\~\|\&\;\$\*\?\#\(\)\`]*)
      v="${v//\\/\\\\}"
      v="${v//\"/\\\"}"
      v="${v//\`/\\\`}"
      v="${v//\$/\\\$}"
      v="\"$v\""
      ;;
  esac
  printf '%s\n' "${v//\\/\\\\}"
}

# A string value as such (TryExec): only \ is escaped.
string_value() {
  printf '%s\n' "${1//\\/\\\\}"
}

# The path as one word for sh (and for the exec lines of sway's and i3's configs).
shell_word() {
  case "$1" in
    *[!A-Za-z0-9_./+,:@=-]*) printf "'%s'\n" "${1//\'/\'\\\'\'}" ;;
    *) printf '%s\n' "$1" ;;
  esac
}

# The option that names prefix to the uninstall script: none for the default folder.
prefix_option() {
  [ "$1" = "$(absolute "$(default_prefix)")" ] || printf ' --prefix %s' "$(shell_word "$1")"
}

# The folder as the user reads it: ~ for the home folder.
shown() {
  # shellcheck disable=SC2088  # the ~ is shown, not expanded
  case "$1" in
    "$HOME"/*) printf '~/%s\n' "${1#"$HOME"/}" ;;
    *) printf '%s\n' "$1" ;;
  esac
}

# The extensions the program picks from when its settings name none, in their order: read from
# the one table of picture formats in the sources, so that the script never lists its own. A
# release archive has no sources: scripts/release writes the table's list into its copy here.
release_default_extensions=""
default_extensions() {
  if [ -n "$release_default_extensions" ]; then
    printf '%s\n' "$release_default_extensions"
    return
  fi
  sed -n 's/.*kDefaultExtensions\[\] = {\(.*\)};.*/\1/p' \
    "$(dirname "${BASH_SOURCE[0]}")/../formats/picture_formats.h" | tr -d '" ' | tr ',' ' '
}

# Pictures directly inside a folder, as the program picks them by default (hidden names
# excluded).
count_pictures() {
  local e args=()
  for e in $(default_extensions); do args+=(${args[@]:+-o} -iname "*.$e"); done
  find "$1" -mindepth 1 -maxdepth 1 -xtype f ! -name '.*' \( "${args[@]}" \) 2>/dev/null | wc -l
}

# The default extensions as a reader sees them: ".bmp, .jpg or .jpeg".
default_extensions_text() {
  local e words=()
  for e in $(default_extensions); do words+=(".$e"); done
  local n=${#words[@]}
  if ((n == 1)); then
    printf '%s\n' "${words[0]}"
  else
    local IFS=,
    printf '%s or %s\n' "$(echo "${words[*]:0:n-1}" | sed 's/,/, /g')" "${words[n-1]}"
  fi
}
