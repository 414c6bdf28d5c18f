# Sourced by every set-up script: is each Debian package here, else install it as root,
# or print the commands that would.
#
#   need PACKAGE TEST...      PACKAGE counts as missing unless TEST succeeds
#   provide PURPOSE [--check] installs what is missing; with --check only tells, by the
#                             status and one line on standard error that names the
#                             make target installing it ($installed_by, make setup
#                             unless the script says otherwise)
#
# A package named with an architecture (wine32:i386) brings that architecture in first.

missing=()
installed_by="make setup"

need() {
  local package=$1
  shift
  "$@" >/dev/null 2>&1 || missing+=("$package")
}

provide() {
  local purpose=$1
  shift
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "${1:-}" = --check ]; then
    local them=it
    [ ${#missing[@]} -gt 1 ] && them=them
    echo "Missing $purpose: ${missing[*]} ($installed_by installs $them, as root)" >&2
    return 1
  fi

  local package architecture architectures=()
  for package in "${missing[@]}"; do
    case $package in
    *:*)
      architecture=${package#*:}
      dpkg --print-foreign-architectures | grep -qx "$architecture" ||
        architectures+=("$architecture")
      ;;
    esac
  done

  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing $purpose: ${missing[*]}. Run as root:" >&2
    for architecture in "${architectures[@]}"; do
      echo "  dpkg --add-architecture $architecture" >&2
    done
    echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
    return 1
  fi

  echo "Installing $purpose: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  for architecture in "${architectures[@]}"; do
    dpkg --add-architecture "$architecture"
  done
  # Another apt on the machine holds the lock for a while; wait for it.
  apt-get -o DPkg::Lock::Timeout=600 update -q
  apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends "${missing[@]}"
}
