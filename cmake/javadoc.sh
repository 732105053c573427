#!/bin/sh
# Writes the API documentation of packages tavrel and mpi:
#
#   javadoc.sh JAVADOC SOURCE_ROOT OUT VERSION OVERVIEW
#
# SOURCE_ROOT holds the folders tavrel/ and mpi/. Every doclint group is on
# (accessibility, HTML, missing comments and tags, references, syntax) for
# the public and protected API, and every warning is an error. OUT is
# replaced only when javadoc succeeds, so a failed run leaves no stale
# documentation that looks up to date.
set -eu
javadoc=$1 src=$2 out=$3 version=$4 overview=$5
tmp=$out.tmp
rm -rf "$tmp"
mkdir -p "$tmp"
if ! LC_ALL=C "$javadoc" -J-Duser.language=en -quiet -Xdoclint:all -Werror -Xmaxwarns 1000 \
    -protected -encoding UTF-8 -docencoding UTF-8 -charset UTF-8 -notimestamp \
    -windowtitle "tavrel $version API" -doctitle "tavrel $version: packages tavrel and mpi" \
    -overview "$overview" -sourcepath "$src" -d "$tmp" tavrel mpi; then
  rm -rf "$tmp"
  echo "javadoc: the API documentation has errors (see above)" >&2
  exit 1
fi
rm -rf "$out"
mv "$tmp" "$out"
