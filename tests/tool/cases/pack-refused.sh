# Input pack refuses: one line on stderr naming the file and the problem, exit code 1, and no
# database written.
make_programs
run zel pack -o app.zel add=add.cl add=blob.bin
run zel pack -o app.zel add=add.cl add:class1=add.cl add:class2=add.cl add:class1=blob.bin
# "aB" and "b!" have the same name hash: the second could never be found.
run zel pack -o app.zel 'aB=add.cl' 'b!=blob.bin'
run zel pack -o app.zel add=missing.cl
: >empty.cl
run zel pack -o app.zel add=empty.cl
printf 'kernel void k() {}\0// after the NUL\n' >zero.cl
run zel pack -o app.zel add=zero.cl
run zel pack -o app.zel -m missing.txt
: >empty.txt
run zel pack -o app.zel -m empty.txt
printf 'add=add.cl\n\n# fine so far\nbroken line\n' >broken.txt
run zel pack -o app.zel -m broken.txt
# Sizes are checked before anything is read: a sparse 2 GiB file, or two that reach 2 GiB
# together, are refused at once.
truncate -s 2G huge.bin
run zel pack -o app.zel huge=huge.bin
truncate -s 1100M half.bin
run zel pack -o app.zel one=half.bin two=half.bin
for i in $(seq 0 65535); do echo "k$i=add.cl"; done >many.txt
run zel pack -o app.zel -m many.txt
# A directory is no program file (read as one, its size would look absurd).
zel pack -o app.zel add=. 2>err
echo "[exit $?]"
grep -q "^zel: \.: cannot \(open\|read\): " err && echo "directory refused as unreadable"
ls -- *.zel 2>/dev/null
# The largest table there is: 65535 entries.
head -n 65535 many.txt >most.txt
run zel pack -o most.zel -m most.txt
run zel verify most.zel
# A nul byte that ends the file is the terminator itself, and a class of its own is no clash.
printf 'kernel void k() {}\0' >ends.cl
run zel pack -o fine.zel k=ends.cl k:class1=ends.cl k:class2,binary=blob.bin
zel list fine.zel | tail -3
# Texts that just fit their fields are taken.
run zel pack -o fit.zel --build-text1 "$(printf '%023d' 0)" --build-text2 "$(printf '%047d' 0)" add=add.cl
