# Helpers for the CLI cases (sourced by run-case before each case).

# Runs a command and then prints its exit code on stdout, so one case can hold many commands.
run() {
    "$@"
    echo "[exit $?]"
}

# Writes the little-endian 32-bit VALUE at byte OFFSET of FILE, in place.
put32() {
    local file=$1 offset=$2 value=$3
    # shellcheck disable=SC2059  # the format is the bytes to write, as \x escapes
    printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $((value & 255)) $((value >> 8 & 255)) \
        $((value >> 16 & 255)) $((value >> 24 & 255)))" |
        dd of="$file" bs=1 seek="$offset" conv=notrunc status=none
}

# Flips every bit of the byte at OFFSET of FILE, in place.
flip() {
    local file=$1 offset=$2
    local byte
    byte=$(od -An -tu1 -j "$offset" -N1 "$file" | tr -d ' ')
    # shellcheck disable=SC2059  # the format is the byte to write, as a \x escape
    printf "$(printf '\\x%02x' $((byte ^ 255)))" | dd of="$file" bs=1 seek="$offset" conv=notrunc status=none
}

# The little-endian 32-bit value at byte OFFSET of FILE, in decimal.
get32() {
    od -An -tu4 -j "$2" -N4 "$1" | tr -d ' '
}

# Two small programs: an OpenCL C source and a file taken as a binary.
make_programs() {
    printf '__kernel void add(__global int *x) { x[0] += 1; }\n' >add.cl
    printf 'not really a binary' >blob.bin
}

# The standard CRC-32 of FILE's bytes from offset 128 to its end, in decimal (from gzip's
# trailer, so the reference is not the code under test).
body_crc() {
    tail -c +129 "$1" | gzip -c | tail -c 8 | od -An -tu4 -N4 | tr -d ' '
}

# Stores body_crc as FILE's checksum: right for a file laid out like a device cache.
fix_checksum() {
    put32 "$1" 120 "$(body_crc "$1")"
}

# The NUL-terminated text at byte OFFSET of FILE (at most 64 bytes).
text_at() {
    dd if="$1" bs=1 skip="$2" count=64 status=none | tr '\0' '\n' | head -1
}

# An installed database: pf/ZYVRA PRELT/bin/app.zel below the program-files root pf, and an
# empty ProgramData root pd, both named by the library's variables. Entries as for zel pack.
install_app() {
    mkdir -p "pf/ZYVRA PRELT/bin" pd
    export TESTPFZEL=pf TESTPDZEL=pd
    zel pack -o "pf/ZYVRA PRELT/bin/app.zel" "$@"
}

# Sets FILE's modification time SECONDS into the past.
age() {
    touch -d "@$(( $(date +%s) - $2 ))" "$1"
}

# Checks the progress lines in FILE: one of the library's numbers (given as arguments) per
# line, in increasing order, at least one of them, and 100% last.
check_progress() {
    local file=$1
    shift
    local allowed=" $* " last=-1 seen=0 line value
    while IFS= read -r line; do
        value=${line%\%}
        if [ "$line" = "100%" ]; then
            last=100
        elif [ "$value" != "$line" ] && [ "${allowed/ $value /}" != "$allowed" ] && [ "$value" -gt "$last" ]; then
            last=$value seen=$((seen + 1))
        else
            echo "unexpected progress line '$line' after $last"
            return
        fi
    done < <(tr -d '\r' <"$file")
    echo "progress: $([ $seen -gt 0 ] && echo "library's numbers seen" || echo "none seen"), last $last%"
}

# zel build over the stand-in with its progress lines (on stderr) left out, which depend on
# timing; the final 100% stays. Its stdout and stderr stay apart.
build_quietly() {
    local status
    { zel_standin build "$@" 2>&1 1>&3 | tr -d '\r' | grep -v -x '[0-9]\{1,2\}%' >&2; status=${PIPESTATUS[0]}; } 3>&1
    return "$status"
}

# A live builder in another process: the stand-in holds the builder lock of CACHE until
# release_builder is called.
hold_builder() {
    rm -f release held.txt
    ZEL_STANDIN_HOLD=$1 zel_standin >held.txt &
    holder=$!
    for _ in $(seq 200); do
        grep -q holding held.txt 2>/dev/null && return
        sleep 0.05
    done
    echo "the builder lock was not taken"
}

release_builder() {
    touch release
    wait "$holder"
}

# Unfinishes the device cache FILE the way a build leaves it: entry count 0 in its header.
unfinish() {
    put32 "$1" 4 0
}
