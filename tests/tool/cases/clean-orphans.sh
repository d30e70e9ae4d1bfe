# clean --orphans: after one of two installed applications is removed, only the other's caches
# stay; so do those whose install database is at a --dir or DIR/NAME.zel given; caches of a
# device the runtime no longer lists go, but with no device of the maker listed nothing goes
# for that reason; a cache a live builder holds stays; --dry-run removes nothing.
make_programs
install_app add=add.cl
zel pack -o "pf/ZYVRA PRELT/bin/other.zel" add=add.cl
mkdir -p pf/Tools/x share
zel pack -o pf/Tools/x/tool.zel add=add.cl
zel pack -o share/mine.zel add=add.cl
dir=pd/ZYVRA/ZEL
for name in app other; do ZEL_STANDIN_GPUS=Ondrel,Kesh zel_standin build $name --device Kesh >/dev/null 2>&1; done
for name in app other; do zel_standin build $name >/dev/null 2>&1; done
zel_standin build tool --dir Tools/x >/dev/null 2>&1
zel_standin build share/mine.zel >/dev/null 2>&1
named=(--dir Tools/x share/mine.zel)
run zel_standin clean --orphans --dry-run "${named[@]}"
# No device of the maker listed: only the install databases tell, and all are there.
ZEL_STANDIN_GPUS='' run zel_standin clean --orphans "${named[@]}"
# One application removed; a live builder holds one of its caches.
rm "pf/ZYVRA PRELT/bin/other.zel"
hold_builder $dir/other_Kesh.zel
run zel_standin clean --orphans "${named[@]}"
release_builder
run zel_standin clean --orphans "${named[@]}"
# Without the locations of the other two, their install databases are missing.
run zel_standin clean --orphans
ls $dir
run zel clean --orphans other
