# build failures: the library's message shown as it wrote it, exit code 1.
make_programs
install_app add=add.cl
run build_quietly absent
run build_quietly thirteenchars

# A program that does not compile: the build stops, leaving a cache with entry count 0 behind,
# which no live process holds: the next build rebuilds it at once.
printf 'kernel void k() {}\n#error broken\n' >broken.cl
zel pack -o "pf/ZYVRA PRELT/bin/bad.zel" ok=add.cl broken=broken.cl
run build_quietly bad
run zel verify pd/ZYVRA/ZEL/bad_Ondrel.zel
age pd/ZYVRA/ZEL/bad_Ondrel.zel 500
run build_quietly bad
run build_quietly bad --resync
run build_quietly bad --check
# Deleted, the next build finds nothing unfinished.
rm pd/ZYVRA/ZEL/bad_Ondrel.zel
run build_quietly bad
# A damaged install database: its programs are built before its checksum is found wrong.
flip "pf/ZYVRA PRELT/bin/app.zel" 200
run build_quietly app
