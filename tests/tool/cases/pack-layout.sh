# What pack writes: header, table, blobs in table order right after it, the info block last,
# and a checksum equal to the standard CRC-32 of every byte after the header.
make_programs
printf 'kernel void twice(global int *x) { x[0] *= 2; }\n' >twice.cl
run zel pack -o app.zel --version 1.2.3.4 --build-text1 'release 7' --build-text2 'ci build 42' \
    add=add.cl blob=blob.bin twice:class2,no-alias=twice.cl shader:source=blob.bin
zel list app.zel

size=$(stat -c %s app.zel)
info=$(get32 app.zel 116)
echo "version bytes: $(od -An -tx1 -N4 app.zel)"
echo "magic bytes: $(od -An -tx1 -j124 -N4 app.zel)"
echo "info block is the last 256 bytes: $((info + 256 == size))"
echo "block_size: $(get32 app.zel "$info")"
echo "build_time: $(get32 app.zel $((info + 16))) $(get32 app.zel $((info + 20)))"
echo "build_text1: $(text_at app.zel $((info + 24)))"
echo "build_text2: $(text_at app.zel $((info + 48)))"
echo "database_name: $(text_at app.zel $((info + 240)))"
echo "nonzero bytes from install_time to database_name: $(od -An -v -tu1 -j $((info + 96)) -N 144 app.zel | tr -d ' \n0' | wc -c)"
echo "checksum is the CRC-32 of the body: $(( $(get32 app.zel 120) == $(body_crc app.zel) ))"

# Each source blob ends with the NUL the packer added, inside the entry's size; pad bytes are 0.
for entry in 0 2 3; do
    offset=$(get32 app.zel $((128 + 16 * entry + 4)))
    length=$(get32 app.zel $((128 + 16 * entry + 8)))
    padded=$(( (length + 7) / 8 * 8 ))
    echo "entry $entry: last byte $(od -An -tu1 -j $((offset + length - 1)) -N1 app.zel | tr -d ' ')," \
        "pad bytes $(od -An -v -tu1 -j $((offset + length)) -N $((padded - length)) app.zel | tr -d ' \n0' | wc -c)"
done

# The same entries from a manifest, with files relative to the manifest's directory, give the
# same bytes; SOURCE_DATE_EPOCH unset, the build time is now.
mkdir sub && cp add.cl blob.bin twice.cl sub/
cat >sub/programs.txt <<'MANIFEST'
# programs of the application
  add=add.cl
blob=blob.bin

twice:class2,no-alias=twice.cl
shader:source=blob.bin
MANIFEST
mkdir out
run zel pack --output=out/app.zel --version=1.2.3.4 --build-text1='release 7' --build-text2 'ci build 42' \
    --manifest sub/programs.txt
cmp app.zel out/app.zel && echo "manifest gives the same file"
before=$(date +%s)
unset SOURCE_DATE_EPOCH
zel pack -o now.zel add=add.cl
after=$(date +%s)
info=$(get32 now.zel 116)
stamp=$(get32 now.zel $((info + 16)))
echo "build time now: $(( stamp >= before && stamp <= after ))"
