#!/usr/bin/env bash
# Installs the build into a fresh prefix and packs it as a .deb; both must
# hold the program, a manual page that renders cleanly, the copyright and the
# changelog, and the packed program must write the dialogue that the second
# argument, the tests' own printer of it, writes.
set -euo pipefail
build=$1
expected=$("$2")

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

cmake --install "$build" --prefix "$work/prefix" >/dev/null
checkTree "$work/prefix"

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" >/dev/null
package=$(echo "$work"/package/*.deb)
depends=$(dpkg-deb --field "$package" Depends)
[[ $depends == *libc6* && $depends =~ libstdc\+\+6|libc\+\+1 ]] || fail "dependencies missing: '$depends'"
dpkg-deb --extract "$package" "$work/root"
checkTree "$work/root/usr"
