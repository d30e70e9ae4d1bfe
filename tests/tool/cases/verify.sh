# verify on sound files of both kinds, each kind told apart, and several files in one call.
make_programs
zel pack -o good.zel --version 2.0.1.7 add=add.cl blob=blob.bin
# A device cache as the library writes one: laid out like the packed file, its info block
# recording an install.
cp good.zel cache.zel
info=$(get32 cache.zel 116)
put32 cache.zel $((info + 96)) 1700000100
fix_checksum cache.zel
run zel verify good.zel cache.zel

# An install database may place its blobs anywhere: swap the two table records, so the blobs
# lie in the file in the other order than the table's, and checksum the table, the blobs in
# table order and the info block.
{
    dd if=good.zel bs=1 count=128 status=none
    dd if=good.zel bs=1 skip=144 count=16 status=none
    dd if=good.zel bs=1 skip=128 count=16 status=none
    tail -c +161 good.zel
} >swapped.zel
first=$(get32 swapped.zel 132) first_size=$(get32 swapped.zel 136)
second=$(get32 swapped.zel 148) second_size=$(get32 swapped.zel 152)
{
    dd if=swapped.zel bs=1 skip=128 count=32 status=none
    dd if=swapped.zel bs=1 skip="$first" count=$(( (first_size + 7) / 8 * 8 )) status=none
    dd if=swapped.zel bs=1 skip="$second" count=$(( (second_size + 7) / 8 * 8 )) status=none
    tail -c 256 swapped.zel
} | gzip -c | tail -c 8 | od -An -tu4 -N4 | tr -d ' ' >crc
put32 swapped.zel 120 "$(cat crc)"
run zel verify swapped.zel
# Without an info block the checksum covers the table and the blobs alone.
head -c "$info" good.zel >bare.zel
put32 bare.zel 116 0
tail -c +129 bare.zel | gzip -c | tail -c 8 | od -An -tu4 -N4 | tr -d ' ' >crc
put32 bare.zel 120 "$(cat crc)"
run zel verify bare.zel
# The version word and the carried header bytes are not covered by the checksum.
flip good.zel 0
flip good.zel 50
run zel verify good.zel
# One damaged file among sound ones: the others are still checked, the exit code is 1.
: >empty.zel
run zel verify cache.zel empty.zel bare.zel
# --quiet: nothing for sound files, a damaged one still reported; the exit code tells.
run zel verify -q good.zel cache.zel
run zel verify --quiet cache.zel empty.zel bare.zel
