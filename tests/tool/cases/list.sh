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
