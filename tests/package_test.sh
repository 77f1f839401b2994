#!/usr/bin/env bash
# Installs a build into a fresh prefix and packs it as a .deb; both must
# hold the program, a manual page that renders cleanly, the copyright and the
# changelog, and the packed program must write the dialogue that the first
# argument, the tests' own printer of it, writes. The build is the second
# argument, or with --fresh SOURCE a release build made afresh from the
# sources with the program's target alone, as the README's first command
# makes it.
#
#   package_test.sh PRINTER BUILD
#   package_test.sh PRINTER --fresh SOURCE
set -euo pipefail
expected=$("$1")
build=$2

# Packing needs Debian's own tools; without them the test is skipped, as the
# CMake file tells ctest by the status 77.
for tool in dpkg-deb dpkg-shlibdeps; do
    if ! command -v "$tool" >/dev/null; then
        echo "skipped: packing needs $tool"
        exit 77
    fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "$*" >&2
    exit 1
}

checkTree() {
    local root=$1
    [[ -x $root/bin/investment-planner ]] || fail "no program in $root/bin"
    local page=$root/share/man/man1/investment-planner.1.gz
    [[ -f $page ]] || fail "no manual page in $root/share/man/man1"
    local warnings
    warnings=$(gzip -dc "$page" | groff -man -ww -z 2>&1)
    [[ -z $warnings ]] || fail "the manual page renders with warnings: $warnings"
    for file in copyright changelog.gz; do
        [[ -f $root/share/doc/investment-planner/$file ]] || fail "no $file in $root/share/doc"
    done
    local output
    output=$(printf '3\n4\n100\n25.5\n' | "$root/bin/investment-planner")
    [[ $output == "$expected" ]] ||
        fail "the program in $root does not write the dialogue:" \
            "$(diff <(echo "$expected") <(echo "$output"))"
}

# Installs and packs the build, and checks both.
checkBuild() {
    local build=$1 name=$2
    cmake --install "$build" --prefix "$work/$name/prefix" >/dev/null
    checkTree "$work/$name/prefix"

    cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/$name/package" >/dev/null
    local package
    package=$(echo "$work/$name"/package/*.deb)
    local depends
    depends=$(dpkg-deb --field "$package" Depends)
    [[ $depends == *libc6* && $depends =~ libstdc\+\+6|libc\+\+1 ]] ||
        fail "dependencies missing from $name's package: '$depends'"
    dpkg-deb --extract "$package" "$work/$name/root"
    checkTree "$work/$name/root/usr"
}

if [[ $build == --fresh ]]; then
    build=$work/build
    cmake -S "$3" --preset release -B "$build" >/dev/null
    cmake --build "$build" --target investment-planner >/dev/null
fi
checkBuild "$build" build
