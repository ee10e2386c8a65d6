# Sourced by the scripts that build from fetched sources: every source they
# fetch, pinned by file and SHA-256, and the one way to fetch it. The files
# are Debian's upstream tarballs, taken from the pool of the mirror that the
# system already uses: a pool file stays while any suite still names it, so
# the pin does not drift with a suite's index. Tcl/Tk 9.0.1 is trixie's, the
# Tcl 9 of Debian's stable release; 8.6.13 is bookworm's, the Tcl of the
# Linux builds, here for the Windows one. libpng, tiff and libjpeg-turbo
# are bookworm's, for the test images in them (bench/corpus.sh).
# Changing a pin: the new file's name and sum from Debian's source index
# (its Checksums-Sha256), and VEK_TCL9_VERSION with it.

VEK_TCL9_VERSION=9.0.1
# name, path in the pool, SHA-256
VEK_PINNED_SOURCES="
tcl9 pool/main/t/tcl9.0/tcl9.0_9.0.1+dfsg.orig.tar.gz 41101433f52cc69ce1295aac6eb37a6a03326548d17f2e6cd777ce55626e2c6b
tk9 pool/main/t/tk9.0/tk9.0_9.0.1.orig.tar.gz d6f01a4d598bfc6398be9584e1bab828c907b0758db4bbb351a1429106aec527
tcl8 pool/main/t/tcl8.6/tcl8.6_8.6.13+dfsg.orig.tar.gz 83bce7277e3825df0179567e0d8a431ebb1a126df53ea4a94af89dd4dd0f26d5
tk8 pool/main/t/tk8.6/tk8.6_8.6.13.orig.tar.gz 2e65fa069a23365440a3c56c556b8673b5e32a283800d8d9b257e3f584ce0675
libpng pool/main/libp/libpng1.6/libpng1.6_1.6.39.orig.tar.gz a00e9d2f2f664186e4202db9299397f851aea71b36a35e74910b8820e380d441
tiff pool/main/t/tiff/tiff_4.5.0.orig.tar.bz2 638f43d7dea33948d5dee7f39572fc0194d9cc3c74195de9dd26a4388a1f880a
libjpeg-turbo pool/main/libj/libjpeg-turbo/libjpeg-turbo_2.1.5.orig.tar.gz 254f3642b04e309fee775123133c6464181addc150499561020312ec61c1bf7c
"
VEK_CACHE=${XDG_CACHE_HOME:-$HOME/.cache}/vekphoto

# The mirror of the system's own apt sources.
vek_mirror() {
  local mirror
  mirror=$(awk '/^URIs:/ {print $2; exit}' /etc/apt/sources.list.d/*.sources 2>/dev/null || true)
  echo "${mirror:-http://deb.debian.org/debian}"
}

# Puts the pinned source NAME into $VEK_CACHE/sources/ unless it is there
# already with its sum, and prints its path. Fails when it cannot be had as
# pinned.
vek_fetch_pinned() {
  local name=$1 path sum file dir
  read -r path sum < <(echo "$VEK_PINNED_SOURCES" | awk -v name="$name" '$1 == name {print $2, $3}')
  if [ -z "${sum:-}" ]; then
    echo "no pinned source named $name" >&2
    return 1
  fi
  dir=$VEK_CACHE/sources
  file=$dir/$(basename "$path")
  mkdir -p "$dir"
  if ! echo "$sum  $file" | sha256sum --quiet -c - >/dev/null 2>&1; then
    rm -f "$file" "$file.part"
    # apt-helper checks the sum before it keeps the file.
    if ! /usr/lib/apt/apt-helper -o "APT::Sandbox::User=$(id -un)" download-file \
      "$(vek_mirror)/$path" "$file.part" "SHA256:$sum" >"$dir/fetch.log" 2>&1; then
      cat "$dir/fetch.log" >&2
      echo "cannot fetch $(vek_mirror)/$path with SHA-256 $sum: a new pin is needed" \
        "(scripts/pinned-sources.sh) if the mirror no longer serves it" >&2
      rm -f "$file.part"
      return 1
    fi
    mv "$file.part" "$file"
  fi
  echo "$file"
}

# A short key for a cache entry: the SHA-256 of all that its arguments say,
# which are meant to be every input of what is cached.
vek_cache_key() {
  printf '%s\n' "$@" | sha256sum | cut -c1-16
}

# The installed versions of the Debian packages named, one "name version" a
# line: for a cache key, so that a build redone with other headers or
# compilers gets a key of its own.
vek_package_versions() {
  dpkg-query -W -f='${Package} ${Version}\n' "$@" 2>/dev/null | LC_ALL=C sort
}
