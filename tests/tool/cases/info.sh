# info: the library's report of the version, build and install fields, only those the file has.
make_programs
run zel pack -o app.zel --version 1.20.3.255 --build-text1 'release 7' --build-text2 'from ci' add=add.cl
# An install database has no install fields: its report stops after the build line.
run zel info app.zel
cp app.zel install.zel
# A device cache's install fields, filled in as a build would.
info=$(get32 app.zel 116)
put32 app.zel $((info + 96)) 1700003600
printf 'driver 9.1' | dd of=app.zel bs=1 seek=$((info + 104)) conv=notrunc status=none
printf 'OpenCL 1.1 ZYVRA' | dd of=app.zel bs=1 seek=$((info + 128)) conv=notrunc status=none
printf 'Ondrel' | dd of=app.zel bs=1 seek=$((info + 176)) conv=notrunc status=none
put32 app.zel $((info + 224)) $((0x80000000))
put32 app.zel $((info + 228)) 850
run zel info app.zel
cp app.zel none.zel
put32 none.zel 116 0
run zel info none.zel
cp app.zel past.zel
put32 past.zel 116 1000
run zel info past.zel
run zel info add.cl
# Several files: each report under its file's name; one that fails does not stop the others.
run zel info install.zel none.zel add.cl app.zel
