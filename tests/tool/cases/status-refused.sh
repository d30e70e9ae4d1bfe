# status for a user who may not create files in the cache directory: the outdated and the
# abandoned caches there are ones this user cannot rebuild, and status says so and why. As root
# the tool runs as nobody, for whom the directory is root's and closed; otherwise the directory
# is made read-only for its owner.
make_programs
install_app --version 1.0.0.0 add=add.cl
build_quietly app >/dev/null 2>&1
dir=pd/ZYVRA/ZEL
cp $dir/app_Ondrel.zel $dir/app_Young.zel
unfinish $dir/app_Young.zel
age $dir/app_Young.zel 450
cp $dir/app_Young.zel $dir/app_Old.zel
age $dir/app_Old.zel 1000
zel pack -f -o "pf/ZYVRA PRELT/bin/app.zel" --version 1.1.0.0 add=add.cl
run zel status app
if [ "$(id -u)" = 0 ]; then
    chmod 0755 . pd pd/ZYVRA $dir
    as_user() { setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; }
else
    chmod 0555 $dir
    as_user() { "$@"; }
fi
as_user "$ZEL" status app
echo "[exit $?]"
as_user "$ZEL" status app --json --device Old
echo "[exit $?]"
chmod 0777 $dir
