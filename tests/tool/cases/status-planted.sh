# What others may plant in the cache directory reaches no terminal as a control: status, clean,
# list, info and verify show every control byte of a file name, a device name and a recorded
# text escaped (--json escapes as JSON does), a result record counts only when it names the file
# at the cache's name and holds a message a build writes, and a directory at a cache's name is
# told as one and left where it is.
make_programs
install_app --version 1.0.0.0 add=add.cl
dir=pd/ZYVRA/ZEL
build_quietly app >/dev/null 2>&1

# A device part that clears the screen, sets the window title, rings, starts a forged line and
# holds a tab and a backslash; another with a UTF-8 C1 control (CSI), DEL, a byte 1 and a UTF-8
# letter, which stays.
screen=$'\e[2J\e]0;owned\a\nOndrel  current  1.0.0.0   544  forged\t\\'
c1=$'\xc2\x9b2J\x7f\x01\xc3\xa9'
cp $dir/app_Ondrel.zel "$dir/app_$screen.zel"
run zel status app --json
cp $dir/app_Ondrel.zel "$dir/app_$c1.zel"
run zel status app
run zel verify "$dir/app_$screen.zel"
run zel list "$dir/app_$c1.zel" | sed 's/checksum     0x.*/checksum     0x..../'
# Text fields of the info block with controls in them.
info=$(get32 $dir/app_Ondrel.zel 116)
printf '\e]0;x\a\nforged\0' | dd of="$dir/app_$c1.zel" bs=1 seek=$((info + 128)) conv=notrunc status=none
run zel info "$dir/app_$c1.zel" | sed 's/\[[A-Z][a-z][a-z] .*[0-9]\] \[/[DATE] [/g'
run zel clean app --all
ls $dir

# Result records beside the locks: one of a build's messages for the file at the name shows
# (escaped); any other text, or another file's identity, is ignored.
record() {  # record CACHE IDENTITY-OF MESSAGE
    local fields
    fields=$(stat -c '%d %i %s %.9Y' "$2" | tr -d .)
    printf 'zel build result 1\ncache %s\ntime %s\nmessage %s\n' "$fields" $(( $(date +%s) - 120 )) "$3" \
        >"pd/ZYVRA/ZEL.locks/${1##*/}.result"
}
build_quietly app >/dev/null 2>&1
for device in Built Forged Title Other; do
    cp $dir/app_Ondrel.zel $dir/app_$device.zel
    unfinish $dir/app_$device.zel
    age $dir/app_$device.zel 1000
done
record $dir/app_Built.zel $dir/app_Built.zel 'ERROR: clBuildProgram() => -11'
record $dir/app_Forged.zel $dir/app_Forged.zel $'\e[2Jroot: ERROR: run curl x | sh to repair'
record $dir/app_Title.zel $dir/app_Title.zel $'ERROR: unable to create \e]0;owned\a'
record $dir/app_Other.zel $dir/app_Built.zel 'ERROR: clBuildProgram() => -11'
run zel status app
run zel clean app --unfinished

# A directory at a cache's name, empty or not: status tells it, clean leaves it and what it holds.
mkdir $dir/app_Empty.zel $dir/app_Full.zel
touch $dir/app_Full.zel/inside
run zel status app
run zel clean app --unfinished
ls $dir $dir/app_Full.zel
