# verify on damaged files: exit code 1 and one line naming the file and the precise reason.
# shellcheck disable=SC2016  # the damage commands are run by eval, with $f set
make_programs
printf 'ABCDEFGH' >eight.bin
zel pack -o good.zel add=add.cl blob=blob.bin
info=$(get32 good.zel 116)
cp good.zel cache.zel
put32 cache.zel $((info + 96)) 1700000100
fix_checksum cache.zel

# damage NAME BASE COMMAND...: NAME.zel is a copy of BASE changed by COMMAND (with "$f" the copy).
damage() {
    local name=$1 base=$2
    shift 2
    f=$name.zel
    cp "$base" "$f"
    eval "$*"
    run zel verify "$f"
}
damage empty good.zel ': >"$f"'
damage short good.zel 'head -c 100 good.zel >"$f"'
damage magic good.zel 'put32 "$f" 124 0xA112211B'
damage unfinished good.zel 'put32 "$f" 4 0'
damage count-negative good.zel 'put32 "$f" 4 0xFFFFFFFF'
damage count-65536 good.zel 'put32 "$f" 4 65536'
damage table-cut good.zel 'put32 "$f" 4 65535'
damage size-negative good.zel 'put32 "$f" 136 0xFFFFFFF8'
damage offset-2g good.zel 'put32 "$f" 132 0x80000000'
damage blob-past-end good.zel 'put32 "$f" 152 48659'
damage class-3 good.zel 'put32 "$f" 140 0x103'
damage info-past-end good.zel 'put32 "$f" 116 100000'
damage info-2g good.zel 'put32 "$f" 116 0x80000000'
damage block-size-300 good.zel 'put32 "$f" $info 300'
damage block-size-negative good.zel 'put32 "$f" $info 0xFFFFFFFF'
damage blob-byte good.zel 'flip "$f" 170'
damage info-byte good.zel 'flip "$f" $((info + 30))'
damage table-byte good.zel 'flip "$f" 131'
# A source whose text has no NUL inside its padded length, under a correct checksum.
zel pack -o eight.zel eight=eight.bin
damage unterminated eight.zel 'put32 "$f" 140 0x100; fix_checksum "$f"'

damage cache-blob-order cache.zel 'put32 "$f" 148 160'
damage cache-passed-over cache.zel 'put32 "$f" 148 0'
damage cache-appended cache.zel 'printf x >>"$f"'
damage cache-block-size cache.zel 'put32 "$f" $info 255; fix_checksum "$f"'
damage cache-body-byte cache.zel 'flip "$f" 200'
damage cache-install-byte cache.zel 'flip "$f" $((info + 110))'

# Any bytes at all: random files, half of them with a valid magic and a small entry count so
# that the checks behind the header are reached. Every file gets exactly one line on stderr.
mkdir noise
for i in $(seq 1 200); do
    head -c $((RANDOM % 700)) /dev/urandom >"noise/$i.zel"
    if [ $((i % 2)) = 0 ] && [ "$(stat -c %s "noise/$i.zel")" -ge 128 ]; then
        put32 "noise/$i.zel" 124 0xA112211A
        put32 "noise/$i.zel" 4 "$((RANDOM % 8 + 1))"
    fi
done
zel verify noise/*.zel 2>noise.err
echo "noise: exit $?, $(grep -c '^zel: noise/[0-9]*\.zel: ' noise.err) of $(wc -l <noise.err) lines name a file"

# Sound files with a few bytes changed anywhere: each gets exactly one line, OK (a change in the
# carried header bytes is not covered) or the reason.
mkdir mutated
size=$(stat -c %s good.zel)
for i in $(seq 1 200); do
    cp good.zel "mutated/$i.zel"
    for _ in $(seq 1 $((RANDOM % 4 + 1))); do
        # shellcheck disable=SC2059  # the format is the byte to write, as a \x escape
        printf "$(printf '\\x%02x' $((RANDOM % 256)))" |
            dd of="mutated/$i.zel" bs=1 seek=$((RANDOM % size)) conv=notrunc status=none
    done
done
zel verify mutated/*.zel >mutated.out 2>mutated.err
echo "mutated: $(( $(grep -c '^mutated/[0-9]*\.zel: OK (' mutated.out) + \
    $(grep -c '^zel: mutated/[0-9]*\.zel: ' mutated.err) )) lines for 200 files," \
    "$(( $(wc -l <mutated.out) + $(wc -l <mutated.err) )) in all"
# A directory is no database: refused with the system's reason (in words that differ between
# systems), by each command that reads files.
for command in verify list info; do
    zel $command . 2>err
    echo "[exit $?]"
    grep -q "^zel: \.: cannot \(open\|read\): [A-Za-z]" err && echo "$command: a directory refused with the system's reason"
done
