# build of another user's outdated cache in a sticky directory: the rename over it is refused,
# so the build serves its own run alone, says so and fails; the cache is left as it was for a
# build that may replace it. Builds as nobody, so it needs root, and a build tree nobody can
# reach (skipped otherwise: a directory above it may be closed to other users).
[ "$(id -u)" = 0 ] || exit 77
setpriv --reuid=65534 --regid=65534 --clear-groups test -x "$ZEL_STANDIN" || exit 77
make_programs
install_app --version 1.0.0.0 add=add.cl
build_quietly app >/dev/null 2>&1
cache=pd/ZYVRA/ZEL/app_Ondrel.zel
zel pack -f -o "pf/ZYVRA PRELT/bin/app.zel" --version 1.1.0.0 add=add.cl
chmod 0755 . pd pd/ZYVRA
chmod 1777 pd/ZYVRA/ZEL
cp $cache before.zel
setpriv --reuid=65534 --regid=65534 --clear-groups "$ZEL_STANDIN" build app 2>&1 | grep -v -x '[0-9]\{1,2\}%'
echo "[exit ${PIPESTATUS[0]}]"
cmp -s before.zel $cache && echo "the cache is left as it was"
ls -A pd/ZYVRA/ZEL
# Its owner may replace it.
run build_quietly app
cmp -s before.zel $cache || echo "the cache is rebuilt"
