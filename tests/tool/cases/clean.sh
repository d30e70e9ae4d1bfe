# clean: removes the caches of the kinds asked for and says which; a cache a live builder holds
# stays (exit code 1), as does every cache of a kind not asked for.
make_programs
install_app --version 1.0.0.0 add=add.cl
dir=pd/ZYVRA/ZEL
build_quietly app >/dev/null 2>&1

# Caches in every state, one device each.
make_caches() {
    cp $dir/app_Ondrel.zel $dir/app_Current.zel
    cp $dir/app_Ondrel.zel $dir/app_Abandoned.zel
    unfinish $dir/app_Abandoned.zel
    cp $dir/app_Ondrel.zel $dir/app_Damaged.zel
    put32 $dir/app_Damaged.zel 124 7
    cp $dir/app_Ondrel.zel $dir/app_Outdated.zel
    put32 $dir/app_Outdated.zel 0 0
    cp $dir/app_Abandoned.zel $dir/app_Held.zel
}
make_caches
hold_builder $dir/app_Held.zel
run zel clean app --unfinished
run zel clean app --outdated
run zel clean app --outdated
ls $dir
# --device narrows --all to one cache; --all takes current caches too, never the held one.
run zel clean app --all --device Current
run zel clean app --all
ls $dir
release_builder
run zel clean app --unfinished
ls $dir

# What a builder that died before its rename left beside a cache goes with it.
build_quietly app >/dev/null 2>&1
touch $dir/app_Ondrel.zel.4242.0123456789abcdef.new
run zel clean app --all
ls $dir
run zel clean app --all

# A cache of a database whose name only begins like this one's stays.
zel pack -o "pf/ZYVRA PRELT/bin/app_x.zel" add=add.cl
zel_standin build app_x >/dev/null 2>&1
run zel clean app --all
ls $dir

# Refused: nothing said to remove, no name, two names, a name the library never opens.
run zel clean app
run zel clean
run zel clean app other --all
run zel clean thirteenchars --all
run zel clean app --all --bogus
run zel clean app --all --device
