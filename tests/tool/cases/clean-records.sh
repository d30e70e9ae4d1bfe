# clean removes the records of failed builds whose cache is gone or was rebuilt since (by an
# application's open, which knows nothing of them); the builder lock files stay.
make_programs
printf 'kernel void k() {}\n#error broken\n' >broken.cl
dir=pd/ZYVRA/ZEL
install_app ok=add.cl
zel_standin build app >/dev/null 2>&1
cp $dir/app_Ondrel.zel good_cache.zel
install_app -f --version 1.0.0.0 ok=add.cl broken=broken.cl
zel_standin build app >/dev/null 2>&1
ls pd/ZYVRA/ZEL.locks
# Rebuilt since: here the program is fixed and a sound cache put in its place, as an open leaves it.
install_app -f ok=add.cl
cp good_cache.zel $dir/app_Ondrel.zel
run zel clean app --unfinished
# Gone: removed by hand.
install_app -f --version 1.0.0.0 ok=add.cl broken=broken.cl
zel_standin build app >/dev/null 2>&1
rm $dir/app_Ondrel.zel
run zel clean app --outdated
run zel clean app --outdated
ls pd/ZYVRA/ZEL.locks
