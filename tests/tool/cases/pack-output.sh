# pack's output: an existing file is kept unless -f/--force is given; the system's reason when
# the output cannot be written; -v/--verbose tells what was packed.
make_programs
run zel pack -o app.zel add=add.cl
cp app.zel before.zel
run zel pack -o app.zel --version 1.0.0.0 add=add.cl
cmp -s app.zel before.zel && echo "app.zel kept as it was"
run zel pack -f -o app.zel --version 1.0.0.0 add=add.cl
run zel pack --force -o app.zel --version 2.0.0.0 add=add.cl
zel verify app.zel
# A refused input leaves the existing output alone, with -f too.
run zel pack -f -o app.zel add=missing.cl
zel verify app.zel

# The reason comes from the system, in its own words (which differ between systems).
for output in missing/app.zel app.zel/inner.zel; do
    zel pack -o $output add=add.cl 2>err
    echo "[exit $?]"
    grep -q "^zel: $output: cannot write: [A-Za-z]" err && echo "$output: refused with the system's reason"
done
mkdir dir.zel
run zel pack -o dir.zel add=add.cl
zel pack -f -o dir.zel add=add.cl 2>err
echo "[exit $?]"
grep -q "^zel: dir.zel: cannot write: [A-Za-z]" err && echo "dir.zel: a directory is not replaced"

run zel pack -v -o v.zel --version 1.2.3.4 add=add.cl k:class1,no-alias=blob.bin k:class2,source=blob.bin
run zel pack --verbose -f -o v.zel add=add.cl
ls
