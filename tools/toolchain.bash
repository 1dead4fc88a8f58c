# Prebuilt toolchains: a tree that a tools/ script builds into the cache as
# NAME-KEY, packed as NAME-KEY.tar.zst with its key and the SHA-256 of every
# file, and used instead of a build only when both match. Sourced by
# tools/build-qt-mingw and tools/toolchain-archive; the tests source it too.
#
# Inside a tree, .vestra-toolchain/ holds:
#   key        the key it was built under
#   SHA256SUMS every other file of the tree, as sha256sum writes it
#   complete   written last, after a build or a checked unpack; never packed
# shellcheck shell=bash

toolchain_say() { echo "${toolchain_log_name:-toolchain}: $*" >&2; }

# Where prebuilt archives are looked for: VESTRA_TOOLCHAINS, by default
# shared/toolchains beside the checkout.
toolchain_archive_dir() {  # checkout
  echo "${VESTRA_TOOLCHAINS:-$(dirname "$1")/shared/toolchains}"
}

# Records the key and the checksums of a freshly built tree.
toolchain_seal() {  # tree key
  local tree=$1 key=$2
  mkdir -p "$tree/.vestra-toolchain"
  echo "$key" >"$tree/.vestra-toolchain/key"
  (cd "$tree" && find . -path ./.vestra-toolchain -prune -o -type f -print | LC_ALL=C sort |
    sed 's|^\./||' | tr '\n' '\0' | xargs -0 -r sha256sum) >"$tree/.vestra-toolchain/SHA256SUMS"
}

# Checks a tree against the key expected and its own checksums. Prints the
# reason for a refusal on standard output and fails; prints nothing when the
# tree is whole.
toolchain_verify() {  # tree key
  local tree=$1 key=$2 meta=$1/.vestra-toolchain recorded
  [ -f "$meta/key" ] || { echo "it records no key"; return 1; }
  [ -f "$meta/SHA256SUMS" ] || { echo "it has no SHA-256 list"; return 1; }
  recorded=$(cat "$meta/key")
  [ "$recorded" = "$key" ] || { echo "it records key '$recorded', this build's is '$key'"; return 1; }
  # Only files and folders: a link could point anywhere on the machine.
  local odd
  odd=$(cd "$tree" && find . ! -type f ! -type d -print -quit)
  [ -z "$odd" ] || { echo "it holds ${odd#./}, which is neither a file nor a folder"; return 1; }
  local listed present
  listed=$(sed -E 's/^[0-9a-f]{64} [ *]//' "$meta/SHA256SUMS" | LC_ALL=C sort)
  present=$(cd "$tree" && find . -path ./.vestra-toolchain -prune -o -type f -print |
    sed 's|^\./||' | LC_ALL=C sort)
  if [ "$listed" != "$present" ]; then
    local extra missing
    extra=$(LC_ALL=C comm -13 <(echo "$listed") <(echo "$present") | head -n 1)
    missing=$(LC_ALL=C comm -23 <(echo "$listed") <(echo "$present") | head -n 1)
    if [ -n "$extra" ]; then echo "$extra is not in its SHA-256 list"; else echo "$missing is missing"; fi
    return 1
  fi
  local out
  if ! out=$(cd "$tree" && sha256sum --check --quiet --strict .vestra-toolchain/SHA256SUMS 2>&1); then
    local failed
    failed=$(sed -n 's/: FAILED.*$//p' <<<"$out" | head -n 1)
    if [ -n "$failed" ]; then
      echo "the SHA-256 of $failed does not match its list"
    else
      echo "its SHA-256 list cannot be checked"
    fi
    return 1
  fi
}

# Packs a sealed, complete tree NAME-KEY into DIR/NAME-KEY.tar.zst, after
# checking it is still what was sealed. Same tree, same bytes: sorted names,
# no owners, one time stamp.
toolchain_pack() {  # tree dir
  local tree=${1%/} dir=$2 name key reason
  name=$(basename "$tree")
  [ -f "$tree/.vestra-toolchain/complete" ] ||
    { toolchain_say "$tree is not a complete toolchain"; return 1; }
  key=$(cat "$tree/.vestra-toolchain/key")
  [ "$name" = "${name%-"$key"}-$key" ] ||
    { toolchain_say "$tree is named for another key than its own ($key)"; return 1; }
  if reason=$(toolchain_verify "$tree" "$key"); then :; else
    toolchain_say "$tree has changed since it was built: $reason"
    return 1
  fi
  mkdir -p "$dir"
  local archive=$dir/$name.tar.zst
  tar -C "$(dirname "$tree")" --sort=name --owner=0 --group=0 --numeric-owner --mtime=@0 \
    --exclude="$name/.vestra-toolchain/complete" -cf - "$name" |
    zstd -q -T0 -12 -o "$archive.partial" -f
  mv "$archive.partial" "$archive"
  echo "$archive"
}

# Unpacks ARCHIVE into TREE (which must not exist) if it holds exactly a tree
# named as TREE, sealed with KEY, whose files match their checksums. Prints
# the reason for a refusal on standard output and fails, leaving nothing.
toolchain_unpack() {  # archive key tree
  local archive=$1 key=$2 tree=$3 name scratch reason=""
  name=$(basename "$tree")
  local members
  members=$(zstd -dcq "$archive" 2>/dev/null | tar -tf - 2>/dev/null) ||
    { echo "it cannot be read as a zstd-compressed tar"; return 1; }
  local stray
  stray=$(grep -vE "^$name(/|\$)" <<<"$members" | head -n 1) || true
  [ -z "$stray" ] || { echo "it holds $stray, outside $name/"; return 1; }
  ! grep -qE '(^|/)\.\.(/|$)' <<<"$members" || { echo "it holds a name with '..'"; return 1; }
  mkdir -p "$(dirname "$tree")"
  scratch=$(mktemp -d "$tree.unpack.XXXXXX")
  if ! zstd -dcq "$archive" 2>/dev/null | tar -C "$scratch" --no-same-owner -xf - 2>/dev/null; then
    reason="it cannot be unpacked"
  elif [ ! -d "$scratch/$name" ]; then
    reason="it holds no $name/"
  else
    reason=$(toolchain_verify "$scratch/$name" "$key") || true
  fi
  if [ -n "$reason" ]; then
    rm -rf "$scratch"
    echo "$reason"
    return 1
  fi
  mv "$scratch/$name" "$tree"
  rmdir "$scratch"
  touch "$tree/.vestra-toolchain/complete"
}

# Prints the tree NAME-KEY under CACHE, making it first if it is not there:
# from ARCHIVES/NAME-KEY.tar.zst when that archive is exactly this build's,
# otherwise by running BUILD TREE (its output goes to standard error). Every
# refusal is one line of the log that begins with "refused:".
toolchain_provide() {  # name key cache archives build...
  local name=$1 key=$2 cache=$3 archives=$4
  shift 4
  local tree=$cache/$name-$key reason
  if [ -f "$tree/.vestra-toolchain/complete" ]; then
    echo "$tree"
    return 0
  fi
  rm -rf "$tree"
  local archive=$archives/$name-$key.tar.zst
  if [ -f "$archive" ]; then
    if reason=$(toolchain_unpack "$archive" "$key" "$tree"); then
      toolchain_say "using the prebuilt $archive: its key and every file's SHA-256 match"
      echo "$tree"
      return 0
    fi
    toolchain_say "refused: $archive: $reason; building from source"
  else
    local other
    for other in "$archives/$name"-*.tar.zst; do
      [ -f "$other" ] || continue
      toolchain_say "refused: $other: it is not for this build's key $key"
    done
    toolchain_say "no prebuilt $archive; building from source"
  fi
  "$@" "$tree" >&2
  toolchain_seal "$tree" "$key"
  touch "$tree/.vestra-toolchain/complete"
  echo "$tree"
}
