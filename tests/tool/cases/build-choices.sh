# build: which GPU (--device, by name or #index) and which install directory (--dir).
make_programs
export ZEL_STANDIN_GPUS=Ondrel,Tarsin
install_app add=add.cl
run build_quietly app --device Tarsin
run build_quietly app --device '#0'
run build_quietly app --device '#1'
ls pd/ZYVRA/ZEL
run build_quietly app --device Nope
run build_quietly app --device '#2'
run build_quietly app --device ondrel

mkdir -p pf/Tools/x
zel pack -o pf/Tools/x/tool.zel add=add.cl
run build_quietly tool
run build_quietly tool --dir Tools/x
# Not below the program-files root: the library looks in the current directory.
zel pack -o here.zel add=add.cl
run build_quietly here
ls pd/ZYVRA/ZEL
