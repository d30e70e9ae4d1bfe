# build: the device cache built through the library, progress from the library's numbers, the
# cache then used as it is, and the tokens --resync and --check.
make_programs
install_app a=add.cl b=add.cl c=add.cl d=add.cl
cache=pd/ZYVRA/ZEL/app_Ondrel.zel

# Not a terminal: one line per progress number on stderr, then the install database used; the
# result alone on stdout.
ZEL_STANDIN_BUILD_MS=400 zel_standin build app 2>progress.txt >out.txt
echo "[exit $?]"
cat out.txt
tail -n 1 progress.txt
check_progress <(head -n -1 progress.txt) 0 25 50 75
run zel verify $cache
# A current cache is used as it is: nothing to report but the end.
run zel_standin build app

# --resync rebuilds a cache modified 900 seconds ago or earlier, and refuses a younger one.
age $cache 100
run build_quietly app --resync
age $cache 1000
run build_quietly app --resync
run zel verify $cache

# --check deletes a damaged cache; the next build makes a new one.
flip $cache 200
run build_quietly app --check
[ -e $cache ] || echo "damaged cache deleted"
run build_quietly app --check
run zel verify $cache

# --quiet: no progress at all, the result as without it.
rm $cache
ZEL_STANDIN_BUILD_MS=100 run zel_standin build app --quiet
run zel_standin build app -q
run zel verify -q $cache
