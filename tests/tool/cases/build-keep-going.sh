# Every broken program at once: after the library's build failed, --keep-going compiles the
# remaining entries and names each that fails, by name and index, with its build log; without
# it the first failure ends the build. With --jobs or without, the same; the cache is left as a
# failed build leaves it. zel pack --check names every source that does not compile.
make_programs
printf 'kernel void k() {}\n#error broken\n' >broken.cl
printf 'kernel void k() {}\n#error also broken\n' >other.cl
printf 'ok=add.cl\nfirst=broken.cl\nmiddle=add.cl\nsecond=other.cl\nskipped:class2=broken.cl\nlast=add.cl\n' \
    >programs.txt
install_app -m programs.txt
run build_quietly app --names programs.txt
run build_quietly app --names programs.txt --keep-going
run build_quietly app --keep-going --jobs 4
run zel verify pd/ZYVRA/ZEL/app_Ondrel.zel
run zel_standin pack --check -o checked.zel -m programs.txt
ls checked.zel 2>/dev/null || echo "checked.zel: not written"
