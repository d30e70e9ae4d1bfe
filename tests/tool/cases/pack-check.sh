# pack --check: every source compiled on the first OpenCL device before the database is
# written; a source that does not compile is named with its build log, exit code 1 and nothing
# written.
make_programs
printf 'kernel void k() {}\n#error broken\n' >broken.cl
run zel_standin pack --check -o app.zel add=add.cl fast:no-alias,class2=add.cl blob=blob.bin
run zel verify app.zel
run zel_standin pack --check -o bad.zel add=add.cl broken=broken.cl
ls bad.zel 2>/dev/null
# A binary is made for other devices: it is not compiled, so a broken one passes.
printf 'ZELSTUB1\n#error in a binary' >stub.bin
run zel_standin pack --check -o bin.zel blob=stub.bin
# An existing output stays as it was when the check fails.
cp app.zel before.zel
run zel_standin pack --check -f -o app.zel broken=broken.cl
cmp -s app.zel before.zel && echo "app.zel unchanged"
# Without a device to compile on, nothing is written.
ZEL_STANDIN_GPUS='' run zel_standin pack --check -o none.zel add=add.cl
ls none.zel 2>/dev/null
