# build --jobs: worker processes (the default) and --threads give the cache a build one program
# after another gives, but for the install time and the checksum over it; a worker that
# crashes or hangs fails the build naming its entry; the options' usage.
# A binary the stand-in takes, as its clBuildProgram would have made it.
printf 'ZELSTUB1\ndevice=installer\noptions=(null)\nfrom=source\nkernel void b0() {}' >blob.bin
for i in 1 2 3 4 5 6; do printf 'kernel void k%s(global int *x) { x[0] += %s; }\n' $i $i >k$i.cl; done
printf 'a=k1.cl\nb=k2.cl\nc=k3.cl\nblob=blob.bin\nd=k4.cl\ne=k5.cl\nf=k6.cl\n' >programs.txt
install_app -m programs.txt
cache=pd/ZYVRA/ZEL/app_Ondrel.zel

# The cache without what differs from build to build: the checksum and the install time.
without_install_time() {
    cp "$1" "$2"
    local info
    info=$(get32 "$2" 116)
    put32 "$2" 120 0
    put32 "$2" $((info + 96)) 0
    put32 "$2" $((info + 100)) 0
}

export ZEL_STANDIN_BUILD_MS=20
run build_quietly app
without_install_time $cache one-after-another.zel
for jobs in "--jobs 3" "-j 0" "--jobs 4 --threads" "--jobs 1"; do
    rm $cache
    # shellcheck disable=SC2086
    run build_quietly app $jobs
    without_install_time $cache at-once.zel
    cmp -s one-after-another.zel at-once.zel && echo "$jobs: the same cache"
done
run zel verify $cache

# A compiler that crashes, and one that hangs: the build fails at that entry.
normalise_end() { sed -E 's/(was ended by signal|exited with status) [0-9]+/ended (how)/'; }
printf 'kernel void crash() {}\n// stub-abort\n' >crash.cl
printf 'kernel void hang() {}\n// stub-build-ms=20000\n' >hang.cl
printf 'a=k1.cl\nb=k2.cl\ncrash=crash.cl\nd=k4.cl\n' >crash.txt
printf 'a=k1.cl\nhang=hang.cl\nc=k3.cl\n' >hang.txt
zel pack -f -o "pf/ZYVRA PRELT/bin/app.zel" -m crash.txt
rm $cache
run build_quietly app --jobs 3 --names crash.txt 2>&1 | normalise_end
zel pack -f -o "pf/ZYVRA PRELT/bin/app.zel" -m hang.txt
zel clean app --unfinished
run build_quietly app --jobs 2 --timeout 1 2>&1
zel clean app --unfinished
# Without the worker processes the same database builds.
zel pack -f -o "pf/ZYVRA PRELT/bin/app.zel" -m programs.txt
run build_quietly app -j 2 --timeout 60

run zel build app --jobs x
run zel build app --jobs -1
run zel build app --threads
run zel build app --timeout 10
run zel build app --jobs 2 --timeout 0
run zel build app --jobs 2 --threads --timeout 10
