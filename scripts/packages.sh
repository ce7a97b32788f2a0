# Sourced by the scripts that need Debian packages: install_missing PACKAGE... installs those
# of them that are not installed yet, with one apt-get update first (once for the script, or
# again after a new architecture).
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
packages_updated=0

# apt-get, waiting for the package system's lock rather than failing at once while another apt
# holds it (unattended upgrades do, at a fresh machine's first boot).
apt_get() {
  $sudo apt-get -o DPkg::Lock::Timeout=900 "$@"
}

install_missing() {
  local p missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  ((${#missing[@]})) || return 0
  # A foreign architecture named by a package (wine32:i386) must be known before the update.
  for p in "${missing[@]}"; do
    case "$p" in
      *:*) dpkg --print-foreign-architectures | grep -qx "${p##*:}" ||
        { $sudo dpkg --add-architecture "${p##*:}" && packages_updated=0; } ;;
    esac
  done
  if [ "$packages_updated" -eq 0 ]; then
    apt_get update -qq
    packages_updated=1
  fi
  DEBIAN_FRONTEND=noninteractive apt_get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
}
