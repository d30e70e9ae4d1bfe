# build and an unfinished cache: one that no live process holds (as an application's failed
# build leaves it) is rebuilt at once; a live builder makes the build fail fast with the wait
# message, unless --wait waits for it. Each time one line says what was found.
make_programs
install_app add=add.cl
dir=pd/ZYVRA/ZEL
build_quietly app >/dev/null 2>&1
unfinish $dir/app_Ondrel.zel
age $dir/app_Ondrel.zel 60
run build_quietly app

# A live builder: the build fails fast, and tells of no file of its own left behind.
unfinish $dir/app_Ondrel.zel
age $dir/app_Ondrel.zel 330
hold_builder $dir/app_Ondrel.zel
run build_quietly app
run build_quietly app --jobs 2
# --wait: the build goes on once the builder lets go of the lock.
(
    sleep 1
    touch release
) &
run build_quietly app --wait
# shellcheck disable=SC2154  # set by hold_builder (lib.sh)
wait "$holder"
run zel status app
