# No platform of the maker: after the library's message, the lines of its trace that tell which
# OpenCL library it loaded and the platforms it saw (the process number, the time and the
# build directory left out), and how the maker platform is put in front. With the trace on
# already, its lines are not repeated.
make_programs
install_app add=add.cl
steady() { sed -E 's/^zelsdk [0-9]+ [0-9]+\.[0-9]{3} /zelsdk PID TIME /; s|\(/.*/opencl-standin/|(BUILD/opencl-standin/|'; }
ZEL_STANDIN_GPUS='' build_quietly app 2>&1 | steady
echo "[exit ${PIPESTATUS[0]}]"
ZEL_STANDIN_GPUS='' ZELSDK_TRACE=1 build_quietly app 2>&1 | grep -v '^zelsdk '
echo "[exit ${PIPESTATUS[0]}]"
