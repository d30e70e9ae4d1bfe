# A stopped zel build stops its build: an interrupt, a termination or the end of its terminal
# kills the build process and its compile workers at once, and the front end ends by that signal;
# a front end killed outright takes them with it too. The cache is left as a killed build leaves
# it, and the next "$CHECK$$WAIT$" open rebuilds it.
make_programs
for i in 1 2 3 4 5 6; do echo "p$i=add.cl"; done >many.txt
install_app -m many.txt

# Whether process PID runs: an ended one that no parent has waited for yet (a zombie) does not.
running() {
    [ -r "/proc/$1/stat" ] && [ "$(sed 's/^.*) \(.\).*$/\1/' "/proc/$1/stat" 2>/dev/null)" != Z ]
}

for signal in INT TERM HUP KILL; do
    rm -f pd/ZYVRA/ZEL/app_Ondrel.zel
    # Every compile takes 5 s. A background job of a script ignores interrupts: the build is
    # started with them handled as usual.
    ZEL_STANDIN_BUILD_MS=5000 perl -e '$SIG{INT} = "DEFAULT"; exec @ARGV or die' \
        "$ZEL_STANDIN" build app --jobs 2 >/dev/null 2>&1 &
    front=$!
    build='' workers=''
    for _ in $(seq 200); do
        build=$(pgrep -P $front)
        [ -n "$build" ] && workers=$(pgrep -P "$build" | tr '\n' ' ')
        [ "$(wc -w <<<"$workers")" = 2 ] && break
        sleep 0.05
    done
    echo "SIG$signal: a build process and $(wc -w <<<"$workers") compile workers at work"
    kill -$signal $front
    wait $front 2>/dev/null
    echo "SIG$signal: zel build ended with status $?"
    for _ in $(seq 20); do
        left=''
        for pid in $build $workers; do running "$pid" && left="$left $pid"; done
        [ -z "$left" ] && break
        sleep 0.05
    done
    echo "SIG$signal: still running after a second:${left:- none}"
    # shellcheck disable=SC2016  # the options' "$" signs
    run env ZEL_STANDIN_OPEN='$CHECK$$WAIT$' "$ZEL_STANDIN" app
    run zel verify pd/ZYVRA/ZEL/app_Ondrel.zel
done
