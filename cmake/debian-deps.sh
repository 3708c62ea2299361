# What the dependency builds from Debian 12's source packages share (cmake/windows/deps.sh,
# cmake/arm64/deps.sh source this file): their work directory, fetching the sources, and building
# Gaviota's prober.

# deps_start PREFIX
#
# Ends the script at once when PREFIX exists, else takes the lock on PREFIX.lock (builds started
# together wait for one another, then find it there) and sets up the work directory beside it:
# work, the stage the build installs into (stage, with include/ and lib/; it becomes PREFIX once
# everything has succeeded) and the log (log).
deps_start() {
    local prefix=$1
    [ -d "$prefix" ] && exit 0
    mkdir -p "$(dirname "$prefix")"
    exec 9>"$prefix.lock"
    flock 9
    [ -d "$prefix" ] && exit 0
    work=$prefix.build
    stage=$work/prefix
    rm -rf "$work"
    mkdir -p "$stage"/{include,lib}
    log=$work/build.log
}

# debian_sources LIST WORK LOG LABEL
#
# Fetches and unpacks the source packages. LIST has a line "name version" for each package; the unpacked trees land in WORK/sources and the
# associative array "source" (declared by the caller) maps each name to its tree. apt-get runs with a
# configuration of its own under WORK/apt (its own source list and lists directory): the system's
# configuration is not touched and needs no deb-src entry. What the tools print goes to LOG; the
# steps are named on standard output after LABEL.
debian_sources() {
    local list=$1 work=$2 log=$3 label=$4
    mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/sources"
    # The sources come from the mirrors the system's apt takes Debian 12's packages from.
    apt-get indextargets --format '$(REPO_URI) $(RELEASE)' | { grep -E ' bookworm(-updates|-security)?$' || true; } |
        sort -u | sed 's/^/deb-src /; s/$/ main/' >"$work/apt/sources.list"
    if [ ! -s "$work/apt/sources.list" ]; then
        echo "The system's apt has no Debian 12 (bookworm) mirror to take the sources from" >&2
        exit 1
    fi
    local apt=(apt-get -q -o Dir::Etc::SourceList="$work/apt/sources.list" -o Dir::Etc::SourceParts="$work/apt/none"
               -o Dir::State::Lists="$work/apt/lists" -o Dir::Cache="$work/apt/cache" -o APT::Sandbox::User=root)
    [ "$(id -u)" -eq 0 ] || apt+=(-o Debug::NoLocking=1)
    echo "-- $label: apt-get update (private source list)"
    "${apt[@]}" update >>"$log" 2>&1

    local name version dsc upstream directory orig
    while read -r name version; do
        case $name in ''|'#'*) continue ;; esac
        echo "-- $label: apt-get source $name=$version"
        (cd "$work/sources" && "${apt[@]}" source --download-only "$name=$version") >>"$log" 2>&1 || true
        dsc=$work/sources/${name}_${version#*:}.dsc
        upstream=${version#*:}
        upstream=${upstream%-*}
        directory=$work/sources/$name-$upstream
        # dpkg-source applies Debian's patches; when the mirror lacks the Debian part of a package
        # whose packaging only builds it (gaviotatb), its original tarball is what there is.
        if ! (cd "$work/sources" && dpkg-source --no-check -x "$dsc" "$directory") >>"$log" 2>&1; then
            orig=$(ls "$work/sources/${name}_$upstream".orig.tar.* 2>/dev/null | head -1)
            if [ -z "$orig" ]; then
                echo "The source package $name $version is not on the mirror: see $log" >&2
                exit 1
            fi
            echo "-- $label: $name: Debian's patches are missing on the mirror; building $(basename "$orig")"
            mkdir -p "$directory"
            tar -xf "$orig" -C "$directory" --strip-components=1
        fi
        source[$name]=$directory
    done <"$list"
}

# gaviota_prober TREE WORK STAGE LOG [FLAG...]
#
# Builds Gaviota's prober from its unpacked tree with $CC and $AR into STAGE/lib/libgaviotatb.a,
# its header into STAGE/include, the objects in WORK; the flags go to every compile. The
# compression libraries it carries are built but for zlib: the bitbase library links the system's.
gaviota_prober() {
    local tree=$1 work=$2 stage=$3 log=$4
    shift 4
    local files=(gtb-probe.c gtb-dec.c gtb-att.c sysport/sysport.c compression/wrap.c compression/huffman/hzip.c
                 compression/lzma/LzmaEnc.c compression/lzma/LzmaDec.c compression/lzma/Alloc.c
                 compression/lzma/LzFind.c compression/lzma/Lzma86Enc.c compression/lzma/Lzma86Dec.c
                 compression/lzma/Bra86.c compression/liblzf/lzf_c.c compression/liblzf/lzf_d.c)
    local objects=() file object
    mkdir -p "$work"
    for file in "${files[@]}"; do
        object=$work/$(echo "$file" | tr / _).o
        $CC -O2 -DNDEBUG "$@" -I"$tree/sysport" -I"$tree/compression" -I"$tree/compression/liblzf" \
            -I"$tree/compression/lzma" -I"$tree/compression/huffman" -c "$tree/$file" -o "$object" >>"$log" 2>&1
        objects+=("$object")
    done
    $AR rcs "$stage/lib/libgaviotatb.a" "${objects[@]}"
    cp "$tree/gtb-probe.h" "$stage/include/"
}
