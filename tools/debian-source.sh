# Sourced by the scripts that build libraries from Debian's own source
# packages (tools/windows-deps, tools/web-deps). Needs $cache, the script's
# cache directory, and $tool, its name for messages.
#
# apt-get source runs through a private list of deb-src lines made from the
# system's own mirrors, with lists and caches of its own in $cache/apt; no
# system file is changed.

# apt-get with that sources list. The downloads run as the calling user:
# apt's sandbox user cannot enter a home directory.
apt_private() {
  apt-get -q \
    -o Dir::Etc::SourceList="$cache/apt/sources.list" \
    -o Dir::Etc::SourceParts=/dev/null \
    -o Dir::State::Lists="$cache/apt/lists" \
    -o Dir::Cache="$cache/apt/cache" \
    -o APT::Sandbox::User="$(id -un)" \
    "$@"
}

# Unpacks Debian's source package $1 into $cache/src/$1 unless it is there.
# $2, when given, names the release to take it from (apt-get source $1/$2):
# another pocket of the mirror may list a version whose files it lacks.
fetch_source() {
  [ -f "$cache/src/$1/.unpacked" ] && return 0
  if [ ! -f "$cache/apt/lists/.updated" ]; then
    mkdir -p "$cache/apt/lists/partial" "$cache/apt/cache/archives/partial"
    codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
    [ -n "$codename" ] || { echo "$tool: no VERSION_CODENAME in /etc/os-release" >&2; exit 1; }
    # The mirrors and suites of this release that the system's own sources
    # name, as deb-src lines.
    apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' \
        'Identifier: Packages' 'Target-Of: deb' |
      awk -v c="$codename" '$2 == c || index($2, c "-") == 1 { print "deb-src " $0 }' |
      sort -u >"$cache/apt/sources.list"
    if [ ! -s "$cache/apt/sources.list" ]; then
      echo "$tool: the system's apt sources name no $codename mirror" >&2
      exit 1
    fi
    apt_private update
    touch "$cache/apt/lists/.updated"
  fi
  rm -rf "$cache/src/$1.tmp"
  mkdir -p "$cache/src/$1.tmp"
  (cd "$cache/src/$1.tmp" && apt_private source "$1${2:+/$2}")
  # The unpacked tree is the one directory apt-get source leaves.
  tree=$(find "$cache/src/$1.tmp" -mindepth 1 -maxdepth 1 -type d)
  rm -rf "$cache/src/$1"
  mv "$tree" "$cache/src/$1"
  rm -rf "$cache/src/$1.tmp"
  touch "$cache/src/$1/.unpacked"
}
