#!/bin/bash
# Quorvin as its users get it, in one of four ways:
#   install_test.sh install    BUILD WORK   cmake --install into WORK/prefix, check
#                                           the tree, build the consumer against it
#   install_test.sh build-tree BUILD WORK   the consumer with Quorvin_DIR=BUILD
#   install_test.sh subproject BUILD WORK   the consumer with Quorvin's sources
#                                           added as a subdirectory
#   install_test.sh package    BUILD WORK   the Debian packages made by cpack
# WORK is emptied first and left behind for a look after a failure.
# CMAKE and CPACK in the environment name the tools (default: from PATH).
set -euo pipefail

mode=$1
build=$(realpath "$2")
work=$3
here=$(dirname "$(realpath "$0")")
source_dir=$(realpath "$here/../..")
cmake=${CMAKE:-cmake}
cpack=${CPACK:-cpack}

rm -rf "$work"
mkdir -p "$work"
work=$(realpath "$work")

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# The consumer project, configured with the given options, built, run. It is
# copied with its pictures into WORK, where changing a picture disturbs no
# other test.
consumer() {
    mkdir -p "$work/src/pictures"
    cp "$here/consumer/"* "$work/src/"
    cp "$source_dir/tests/data/install/"*.bmp "$work/src/pictures/"
    "$cmake" -S "$work/src" -B "$work/consumer" -G Ninja \
        -DQUORVIN_TEST_LVGL="$source_dir/tests/cli/fake_lvgl" "$@" >"$work/configure.log" 2>&1 ||
        { cat "$work/configure.log"; fail "the consumer project does not configure"; }
    "$cmake" --build "$work/consumer" -j 1 >"$work/build.log" 2>&1 ||
        { cat "$work/build.log"; fail "the consumer project does not build"; }
    grep -q "Converting pictures/gradient.bmp into C" "$work/build.log" ||
        { cat "$work/build.log"; fail "no conversion in the build log"; }
    "$work/consumer/check_textures" || fail "the consumer's arrays are wrong"
    "$work/consumer/check_linked" || fail "the consumer's object and assembler files are wrong"
    grep -q "Converting pictures/gradient.bmp into an object file" "$work/build.log" &&
        grep -q "Converting pictures/gradient.bmp into an assembler file" "$work/build.log" ||
        { cat "$work/build.log"; fail "no object or assembler file in the build log"; }
    # Built again with nothing changed, nothing is converted; a newer picture
    # is converted again.
    "$cmake" --build "$work/consumer" -j 1 >"$work/rebuild.log" 2>&1
    ! grep -q "Converting" "$work/rebuild.log" ||
        { cat "$work/rebuild.log"; fail "an unchanged picture was converted again"; }
    touch -d '+2 seconds' "$work/src/pictures/gradient.bmp"
    "$cmake" --build "$work/consumer" -j 1 >"$work/rebuild.log" 2>&1
    grep -q "Converting pictures/gradient.bmp" "$work/rebuild.log" ||
        { cat "$work/rebuild.log"; fail "a changed picture was not converted again"; }
}

# The README's CMake example, exactly as printed under "## Use from CMake":
# its first cmake block is the project, its c block main.c, and its second
# cmake block the line that takes the place of find_package() when Quorvin is a
# subproject. Built with the given variant and options, run, and checked for
# warnings from CMake.
#   readme_example as-printed|no-minimum|subproject CMAKE-OPTIONS...
readme_example() {
    local variant=$1
    shift
    local dir=$work/readme
    rm -rf "$dir"
    mkdir -p "$dir/blocks" "$dir/src/textures"
    awk -v out="$dir/blocks" '
        /^## / { inside = ($0 == "## Use from CMake"); next }
        !inside { next }
        /^```/ && !lang { lang = substr($0, 4); n[lang]++; next }
        /^```/ { lang = ""; next }
        lang { print > (out "/" lang n[lang]) }
    ' "$source_dir/README.md"
    for block in cmake1 c1 cmake2; do
        [[ -s $dir/blocks/$block ]] || fail "the README's CMake example lacks its $block block"
    done
    cp "$dir/blocks/c1" "$dir/src/main.c"
    cp "$source_dir/tests/data/install/gradient.bmp" "$dir/src/textures/wood grain.bmp"
    case $variant in
    as-printed) cp "$dir/blocks/cmake1" "$dir/src/CMakeLists.txt" ;;
    no-minimum) grep -v "^cmake_minimum_required" "$dir/blocks/cmake1" >"$dir/src/CMakeLists.txt" ;;
    subproject)
        grep -qx "find_package(Quorvin REQUIRED)" "$dir/blocks/cmake1" ||
            fail "the README's example has no find_package(Quorvin REQUIRED) line"
        awk -v with="$dir/blocks/cmake2" '
            $0 == "find_package(Quorvin REQUIRED)" { while ((getline line < with) > 0) print line; next }
            { print }' "$dir/blocks/cmake1" >"$dir/src/CMakeLists.txt"
        local subfolder
        subfolder=$(sed -n 's/^add_subdirectory(\([^ )]*\).*/\1/p' "$dir/blocks/cmake2")
        [[ -n $subfolder ]] || fail "the README's subproject line adds no folder"
        mkdir -p "$(dirname "$dir/src/$subfolder")"
        ln -s "$source_dir" "$dir/src/$subfolder"
        ;;
    esac
    "$cmake" -S "$dir/src" -B "$dir/build" -G Ninja "$@" >"$dir/configure.log" 2>&1 ||
        { cat "$dir/configure.log"; fail "the README's CMake example ($variant) does not configure"; }
    # No warning but CMake's own note about a missing cmake_minimum_required.
    local warnings
    warnings=$(awk '/^CMake .*Warning/ { getline next_line
                   if (next_line !~ /No cmake_minimum_required command is present/) print $0 }' \
        "$dir/configure.log")
    [[ -z $warnings ]] ||
        { cat "$dir/configure.log"; fail "CMake warns on the README's example ($variant)"; }
    "$cmake" --build "$dir/build" -j 1 >"$dir/build.log" 2>&1 ||
        { cat "$dir/build.log"; fail "the README's CMake example ($variant) does not build"; }
    [[ -f $dir/build/quorvin/viewer/wood_grain.c && -f $dir/build/quorvin/viewer/wood_grain.h ]] ||
        fail "the files are not named after the array wood_grain: $(ls "$dir/build/quorvin/viewer")"
    local printed
    printed=$("$dir/build/viewer") || fail "the README's example program failed"
    [[ $printed == "8 x 8, 192 bytes, first byte 0" ]] ||
        fail "the README's example program printed: $printed"
}

# The width and height of a PNG file, from its IHDR chunk.
png_size() {
    od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%dx%d", $3 * 256 + $4, $7 * 256 + $8 }'
}

check_tree() {
    local prefix=$1
    for program in quorvin quorvin-cli; do
        [[ -x $prefix/bin/$program ]] || fail "bin/$program is missing"
    done
    [[ $("$prefix/bin/quorvin-cli" --version) == *"$(sed -n 's/^project(Quorvin VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")"* ]] ||
        fail "the installed quorvin-cli has another version than the project"

    local desktop=$prefix/share/applications/quorvin.desktop
    [[ -f $desktop ]] || fail "the desktop entry is missing"
    local report
    report=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $report"
    if grep -E "(error|warning):" <<<"$report"; then
        fail "the desktop entry has errors or warnings"
    fi
    grep -qx "Exec=quorvin" "$desktop" || fail "the desktop entry does not start bin/quorvin"
    grep -qx "Icon=quorvin" "$desktop" || fail "the desktop entry names another icon"
    grep -q "^Categories=.*Graphics;.*Development;" "$desktop" || fail "categories"

    local icons=$prefix/share/icons/hicolor
    grep -q "<svg" "$icons/scalable/apps/quorvin.svg" || fail "the scalable icon is missing"
    for size in 16 22 24 32 48 64 128 256; do
        local png=$icons/${size}x${size}/apps/quorvin.png
        [[ -f $png ]] || fail "$png is missing"
        [[ $(png_size "$png") == "${size}x${size}" ]] || fail "$png is $(png_size "$png")"
    done

    for page in quorvin quorvin-cli; do
        local man=$prefix/share/man/man1/$page.1.gz
        [[ -f $man ]] || fail "the manual page of $page is missing"
        local text warnings
        text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$man" 2>"$work/$page.warnings" | cat)
        warnings=$(cat "$work/$page.warnings")
        [[ -z $warnings ]] || fail "man $page: $warnings"
        # man justifies the NAME line, so blanks around the dash may be doubled.
        grep -q "^NAME" <<<"$text" && grep -qE "^ *$page +- " <<<"$text" ||
            fail "the manual page of $page has no NAME section: $text"
    done
    # The options of quorvin-cli --help all reach its manual page.
    local cli_text
    cli_text=$(MANWIDTH=200 man -l "$prefix/share/man/man1/quorvin-cli.1.gz" 2>/dev/null | cat)
    for option in $("$prefix/bin/quorvin-cli" --help | grep -oE -- '^ +(-[a-zA-Z], )?--[a-z-]+' | grep -oE -- '--[a-z-]+'); do
        grep -q -- "$option" <<<"$cli_text" || fail "$option is missing from the manual page"
    done

    for doc in README.md LICENSE; do
        [[ -s $prefix/share/doc/quorvin/$doc ]] || fail "share/doc/quorvin/$doc is missing"
    done
    [[ -f $prefix/lib/cmake/Quorvin/QuorvinConfig.cmake ]] || fail "the CMake package is missing"
}

case $mode in
install)
    "$cmake" --install "$build" --prefix "$work/prefix" >"$work/install.log" ||
        fail "cmake --install failed"
    check_tree "$work/prefix"
    # The CMake package alone, as the quorvin-cli package carries it: no Qt,
    # no window program.
    "$cmake" --install "$build" --prefix "$work/cli" --component cli >"$work/install-cli.log"
    [[ ! -e $work/cli/bin/quorvin ]] || fail "the cli component holds the window program"
    consumer -DCMAKE_PREFIX_PATH="$work/cli" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
    readme_example as-printed -DCMAKE_PREFIX_PATH="$work/cli" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
    readme_example no-minimum -DCMAKE_PREFIX_PATH="$work/cli" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
    ;;
build-tree)
    consumer -DQuorvin_DIR="$build"
    readme_example as-printed -DQuorvin_DIR="$build"
    readme_example no-minimum -DQuorvin_DIR="$build"
    ;;
subproject)
    consumer -DQUORVIN_SOURCE_DIR="$source_dir"
    readme_example subproject
    for option in QUORVIN_TESTS QUORVIN_BENCH QUORVIN_INSTALL_DATA; do
        grep -qx "$option:BOOL=OFF" "$work/consumer/CMakeCache.txt" ||
            fail "$option is not off in a subproject"
    done
    # A newer quorvin-cli converts every picture again.
    touch -d '+4 seconds' "$work/consumer/quorvin/src/quorvin-cli"
    "$cmake" --build "$work/consumer" -j 1 >"$work/rebuild.log" 2>&1
    # one conversion for each quorvin_add_texture() of the consumer
    conversions=$(grep -c "^ *quorvin_add_texture(" "$here/consumer/CMakeLists.txt")
    [[ $(grep -c "Converting" "$work/rebuild.log") == "$conversions" ]] ||
        { cat "$work/rebuild.log"; fail "a new quorvin-cli did not convert again"; }
    ;;
package)
    (cd "$work" && "$cpack" --config "$build/CPackConfig.cmake" -B "$work/debs") >"$work/cpack.log" 2>&1 ||
        { cat "$work/cpack.log"; fail "cpack failed"; }
    version=$(sed -n 's/^project(Quorvin VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
    cli_deb=$work/debs/quorvin-cli_${version}-1_$(dpkg --print-architecture).deb
    window_deb=$work/debs/quorvin_${version}-1_$(dpkg --print-architecture).deb
    [[ -f $cli_deb && -f $window_deb ]] || fail "not the two packages: $(ls "$work/debs")"
    files() { dpkg-deb --contents "$1" | awk '$1 !~ /^d/ { print $6 }' | sort; }
    files "$cli_deb" >"$work/cli.files"
    files "$window_deb" >"$work/window.files"
    for file in ./usr/bin/quorvin-cli ./usr/share/man/man1/quorvin-cli.1.gz \
        ./usr/share/doc/quorvin/LICENSE; do
        grep -qx "$file" "$work/cli.files" || fail "quorvin-cli lacks $file"
    done
    grep -q "^./usr/lib/.*cmake/Quorvin/QuorvinConfig.cmake$" "$work/cli.files" ||
        fail "quorvin-cli lacks the CMake package"
    for file in ./usr/bin/quorvin ./usr/share/applications/quorvin.desktop \
        ./usr/share/icons/hicolor/48x48/apps/quorvin.png ./usr/share/man/man1/quorvin.1.gz; do
        grep -qx "$file" "$work/window.files" || fail "quorvin lacks $file"
    done
    for package in quorvin-cli quorvin; do
        list=$work/cli.files
        [[ $package == quorvin ]] && list=$work/window.files
        for file in copyright changelog.Debian.gz; do
            grep -qx "./usr/share/doc/$package/$file" "$list" || fail "$package lacks its $file"
        done
    done
    shared=$(comm -12 "$work/cli.files" "$work/window.files")
    [[ -z $shared ]] || fail "files in both packages: $shared"
    for deb in "$cli_deb" "$window_deb"; do
        [[ $(dpkg-deb --field "$deb" Maintainer) == *@* ]] || fail "$deb has no maintainer"
    done
    window_depends=$(dpkg-deb --field "$window_deb" Depends)
    [[ $window_depends == *"quorvin-cli (= ${version}-1)"* && $window_depends == *libqt6widgets6* ]] ||
        fail "quorvin depends on: $window_depends"
    # The fonts the window's layout needs (packaging/CPack.cmake).
    [[ $window_depends == *fonts-liberation* ]] || fail "quorvin does not bring its fonts: $window_depends"
    cli_depends=$(dpkg-deb --field "$cli_deb" Depends)
    [[ $cli_depends == *libc6* ]] || fail "quorvin-cli has no dependencies computed from its binary"
    [[ $cli_depends != *qt* ]] || fail "quorvin-cli depends on Qt: $cli_depends"
    ;;
*)
    fail "unknown mode $mode"
    ;;
esac
echo "PASS: $mode"
