#!/bin/sh
# Installs one package file (.bar). Kestrova runs it as
#     /bin/sh barinstall.sh <package.bar>
# with its own environment. Progress goes to standard output; the line
# "result::success" and exit code 0 mean the package is installed, any other
# exit code means it is not.
#
# When KESTROVA_DEVICE_INSTALLER names an executable program (the device's own
# installer), the package is handed to it. Otherwise the package is unpacked
# into <device root>/apps/<Package-Name>.<Package-Id>/, where the installed-app
# scan finds it; the device root is KESTROVA_DEVICE_ROOT (empty means /).
set -u

fail() {
    status=$1
    shift
    echo "result::failure $*"
    exit "$status"
}

# The value of one manifest line ("Key: value"); the last such line wins.
manifest_value() {
    printf '%s\n' "$manifest" | tr -d '\r' | sed -n "s/^$1:[[:space:]]*//p" | tail -n 1 |
        sed 's/[[:space:]]*$//'
}

[ $# -eq 1 ] || fail 2 "usage: barinstall.sh <package.bar>"
bar=$1
case $bar in
/*) ;;
*) bar=./$bar ;; # a name starting with "-" must not read as an option
esac
if [ ! -f "$bar" ] || [ ! -r "$bar" ]; then
    fail 3 "cannot read $1"
fi

if [ -n "${KESTROVA_DEVICE_INSTALLER:-}" ] && [ -x "$KESTROVA_DEVICE_INSTALLER" ]; then
    echo "Installing $1 with the device installer"
    "$KESTROVA_DEVICE_INSTALLER" "$bar" || fail $? "the device installer failed"
    echo "result::success"
    exit 0
fi

manifest=$(unzip -p "$bar" META-INF/MANIFEST.MF 2>/dev/null) || fail 4 "no META-INF/MANIFEST.MF in $1"
name=$(manifest_value Package-Name)
token=$(manifest_value Package-Id)
version=$(manifest_value Application-Version)
[ -n "$version" ] || version=$(manifest_value Package-Version)
title=$(manifest_value Application-Name)

# Both become a folder name: only plain package names and tokens pass.
case $name in
'' | [!A-Za-z0-9]* | *..* | *[!A-Za-z0-9._-]*) fail 4 "unusable Package-Name: $name" ;;
*.*) ;;
*) fail 4 "unusable Package-Name: $name" ;;
esac
case $token in
'' | *[!A-Za-z0-9_-]*) fail 4 "unusable Package-Id: $token" ;;
esac
[ "${#token}" -le 128 ] || fail 4 "unusable Package-Id: $token"

root=${KESTROVA_DEVICE_ROOT:-}
while [ "${root%/}" != "$root" ]; do root=${root%/}; done
apps=$root/apps
target=$apps/$name.$token

echo "Installing ${title:-$name} ${version:-} ($name)"
mkdir -p "$apps" || fail 5 "cannot create $apps"
stage=$(mktemp -d "$apps/.barinstall.XXXXXX") || fail 5 "cannot write to $apps"
previous=
trap 'rm -rf "$stage"; [ -z "$previous" ] || rm -rf "$previous"' EXIT

# unzip keeps every entry inside the stage folder ("../" is dropped); code 1
# only reports such warnings.
unzip -qq -o "$bar" -d "$stage" >/dev/null 2>&1
[ $? -le 1 ] || fail 5 "cannot unpack $1"
chmod 755 "$stage"

# The new build replaces the old one in a single rename; the old one comes
# back if that fails.
if [ -e "$target" ]; then
    previous=$(mktemp -d "$apps/.barinstall-old.XXXXXX") || fail 5 "cannot write to $apps"
    mv "$target" "$previous/app" || fail 5 "cannot replace $target"
fi
if ! mv "$stage" "$target"; then
    if [ -n "$previous" ] && ! mv "$previous/app" "$target"; then
        kept=$previous
        previous=
        fail 5 "cannot install into $target (the earlier build is kept in $kept/app)"
    fi
    fail 5 "cannot install into $target"
fi

# Builds of the same package installed under another token make way.
for other in "$apps/$name".*; do
    if [ "$other" = "$target" ] || [ ! -d "$other" ]; then
        continue
    fi
    case ${other#"$apps/$name."} in
    *.*) ;; # another package whose name only starts the same way
    *) rm -rf "$other" ;;
    esac
done

echo "result::success"
exit 0
