# build --reuse: an upgrade compiles only the programs that changed, and says how many it took
# from the cache it replaced; status, verify and clean tell of the key record beside the cache.
make_programs
printf '__kernel void sub(__global int *x) { x[0] -= 1; }\n' >sub.cl
install_app a=add.cl b=add.cl c=add.cl d=add.cl
cache=pd/ZYVRA/ZEL/app_Ondrel.zel
record=pd/ZYVRA/ZEL.locks/app_Ondrel.zel.keys

run build_quietly app --reuse
[ -f $record ] && echo "key record written"
zel pack -f -o "pf/ZYVRA PRELT/bin/app.zel" --version 0.0.0.1 a=add.cl b=sub.cl c=add.cl d=add.cl
run build_quietly app --reuse
run zel verify $cache
zel status app | grep "key record"

# --resync never reuses.
age $cache 1000
run build_quietly app --reuse --resync

# A damaged record fails verify; a build ignores it.
printf 'x' >>$record
run zel verify $cache

# A record whose cache is gone is removed by clean, whatever was asked.
rm $cache
run zel clean app --unfinished
[ -e $record ] || echo "key record removed"
