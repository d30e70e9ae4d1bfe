# status: where the install database is, and every device cache of the database in each state,
# with exit code 0 only when there are caches and all are current.
make_programs
install_app --version 1.0.0.0 add=add.cl
dir=pd/ZYVRA/ZEL
run zel status app
build_quietly app >/dev/null
run zel status app
run zel status app --json

# Each state on a copy of the built cache, one device per state.
cp $dir/app_Ondrel.zel $dir/app_Young.zel
unfinish $dir/app_Young.zel
age $dir/app_Young.zel 450
cp $dir/app_Young.zel $dir/app_Old.zel
age $dir/app_Old.zel 1000
# A time far ahead, from a clock gone wrong, tells no recent change: an open rebuilds it.
cp $dir/app_Young.zel $dir/app_Ahead.zel
age $dir/app_Ahead.zel -2000
cp $dir/app_Ondrel.zel $dir/app_Header.zel
put32 $dir/app_Header.zel 124 7
cp $dir/app_Ondrel.zel $dir/app_Flipped.zel
flip $dir/app_Flipped.zel 200
cp $dir/app_Young.zel $dir/app_Held.zel
hold_builder $dir/app_Held.zel
run zel status app
# --check reads every byte: the flipped cache is damaged only then. (Its checksum covers the
# time it was built.)
run zel status app --check --device Flipped | sed 's/0x[0-9A-F]\{8\}/0x..../g'
run zel status app --device Flipped
run zel status app --json --device Held
# Let go, it is an abandoned cache like any other.
release_builder
age $dir/app_Held.zel 1000
run zel status app --device Held
# A device that has no cache, and a database whose name only begins like this one's: its cache
# names it in its info block.
run zel status app --device Nowhere
zel pack -o "pf/ZYVRA PRELT/bin/app_x.zel" add=add.cl
zel_standin build app_x >/dev/null 2>&1
run zel status app --device x_Ondrel
run zel status app_x

# A newer install database makes the cache outdated; the runtime's driver version, when it shows
# the device, tells a cache built with another driver.
rm $dir/app_{Ahead,Held,Old,Young,Header,Flipped}.zel
zel pack -f -o "pf/ZYVRA PRELT/bin/app.zel" --version 1.1.0.0 add=add.cl
run zel status app
zel_standin build app >/dev/null 2>&1
info=$(get32 $dir/app_Ondrel.zel 116)
{ printf 'driver 0.9'; head -c 14 /dev/zero; } | dd of=$dir/app_Ondrel.zel bs=1 seek=$((info + 104)) conv=notrunc status=none
run zel_standin status app
run zel status app

# The install database in the current directory, and none at all.
mv "pf/ZYVRA PRELT/bin/app.zel" app.zel
run zel status app
rm app.zel
run zel status app
mkdir -p "pf/Tools/x"
zel pack -o pf/Tools/x/app.zel --version 2.0.0.0 add=add.cl
run zel status app --dir Tools/x

# Refused: no name, two names, a name the library never opens, unknown options.
run zel status
run zel status app other
run zel status thirteenchars
run zel status app --bogus
run zel status app --device
