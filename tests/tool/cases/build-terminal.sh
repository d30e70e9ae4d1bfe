# build on a terminal: a bar redrawn in place, ending full, then a line end before the lines
# that follow it.
make_programs
install_app a=add.cl b=add.cl c=add.cl d=add.cl
script -qec "ZEL_STANDIN_BUILD_MS=400 '$ZEL_STANDIN' build app" /dev/null | tr '\r' '\n' | grep -v '^$' >bar.txt
grep '^\[' bar.txt | tail -n 1
grep -v '^\[' bar.txt
echo "bars drawn: $([ "$(grep -c '^\[[#.]\{40\}\] *[0-9]\{1,3\}%$' bar.txt)" -ge 2 ] && echo several)"
