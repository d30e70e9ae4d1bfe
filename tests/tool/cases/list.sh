# list: the header and one line per entry; names resolved through a manifest whose files need
# not exist, "-" where no name has the hash.
make_programs
cat >programs.txt <<'MANIFEST'
add=add.cl
kernels:class1,no-alias=blob.bin
kernels:class2=missing.cl
MANIFEST
zel pack -o app.zel --version 3.1.4.1 add=add.cl kernels:class1,no-alias=blob.bin \
    kernels:class2=add.cl other:binary=add.cl
run zel list app.zel --names programs.txt
run zel list -n programs.txt app.zel
run zel list app.zel
run zel list app.zel --names missing.txt
head -c 64 app.zel >short.zel
run zel list short.zel
run zel list nothing.zel
# A table that reads well in a file that does not hold up: listed, then the fault on stderr,
# exit code 1 (blobs cut off, then a changed byte in a blob).
head -c 300 app.zel >cut.zel
run zel list cut.zel
cp app.zel changed.zel
flip changed.zel 200
run zel list changed.zel
# Several files, one listing after another; a missing one does not stop the others.
zel pack -o one.zel add=add.cl
run zel list one.zel nothing.zel one.zel
