# status --all: every cache in the cache directory, whatever its database, with its size, state
# and install database, and the total; a database that was uninstalled shows as orphaned.
make_programs
install_app --version 1.0.0.0 add=add.cl
zel pack -o "pf/ZYVRA PRELT/bin/app_x.zel" add=add.cl blob=blob.bin
zel pack -o "pf/ZYVRA PRELT/bin/gone.zel" add=add.cl
dir=pd/ZYVRA/ZEL
run zel status --all
ZEL_STANDIN_GPUS=Ondrel,Kesh zel_standin build app --device Kesh >/dev/null 2>&1
for name in app app_x gone; do zel_standin build $name >/dev/null 2>&1; done
unfinish $dir/app_Kesh.zel
rm "pf/ZYVRA PRELT/bin/gone.zel"
run zel status --all
run zel status --all app
