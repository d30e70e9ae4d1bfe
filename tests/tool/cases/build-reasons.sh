# A build that cannot write its cache shows the system's reason on the line after the library's
# message, and one remedy that fits the cause and who runs it: a full disk (a small file system
# of its own, in a mount namespace), a read-only file system as root, and a directory this user
# may not write in. status gives root the file system's state, not "ask an administrator".
# As root it needs a build tree nobody can reach (skipped otherwise: a directory above it may
# be closed to other users).
if [ "$(id -u)" = 0 ] && ! setpriv --reuid=65534 --regid=65534 --clear-groups test -x "$ZEL_STANDIN"; then
    exit 77
fi
make_programs
{
    printf '__kernel void big(__global int *x) { x[0] += 1; }\n'
    for i in $(seq 2000); do printf '/* padding line %04d of a long program */\n' "$i"; done
} >big.cl
install_app --version 1.0.0.0 add=add.cl big=big.cl
mkdir -p pd/ZYVRA/ZEL
export -f run build_quietly zel zel_standin
in_namespace() { unshare -rm bash -c "$1"; }

# The seconds since a failure, and a wait's minutes that may turn over meanwhile, left out.
steady() { sed 's/failed on it [0-9]* s ago/failed on it N s ago/; s/wait 1[45] min more/wait 15 min more/'; }
export -f steady

# A full disk: what the unfinished file holds, and that clean frees it.
in_namespace 'mount -t tmpfs -o size=64k tmpfs pd/ZYVRA/ZEL && head -c 40000 /dev/zero >pd/ZYVRA/ZEL/filler &&
    run build_quietly app; run zel_standin status app | steady; run zel_standin clean app --unfinished'

# A read-only file system, as root: an outdated cache there no one can rebuild or remove.
in_namespace 'mount -t tmpfs tmpfs pd/ZYVRA/ZEL && zel_standin build app >/dev/null 2>&1 &&
    zel pack -f -o "pf/ZYVRA PRELT/bin/app.zel" --version 1.1.0.0 add=add.cl big=big.cl &&
    mount -o remount,ro pd/ZYVRA/ZEL && run build_quietly app; run zel_standin status app;
    run zel_standin clean app --outdated'
zel pack -f -o "pf/ZYVRA PRELT/bin/app.zel" --version 1.0.0.0 add=add.cl big=big.cl

# A directory this user may not write in. As root the tool runs as nobody, for whom the
# directory is root's and closed; otherwise the directory is made read-only for its owner.
if [ "$(id -u)" = 0 ]; then
    chmod 0755 . pd pd/ZYVRA pd/ZYVRA/ZEL pf "pf/ZYVRA PRELT" "pf/ZYVRA PRELT/bin"
    as_user() { setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; }
else
    chmod 0555 pd/ZYVRA/ZEL
    as_user() { "$@"; }
fi
as_user "$ZEL_STANDIN" build app 2>&1 | grep -v -x '[0-9]\{1,2\}%'
echo "[exit ${PIPESTATUS[0]}]"
chmod 0755 pd/ZYVRA/ZEL
