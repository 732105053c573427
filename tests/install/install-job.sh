#!/usr/bin/env bash
# Installs the build into a temporary prefix, checks what was installed, then
# uses the installation as a user would, with nothing of the source or build
# tree on any path: a clean environment (PATH of the installation's bin/, the
# JDK and the system), a working folder outside both trees, the program
# compiled with javac -cp "$(tavrel-java --classpath)" and run at 2 ranks by
# mpirun through the installed launcher, found on PATH. Then the installed
# examples: Pi from their jar, and Hello compiled from its installed source,
# each at 2 ranks.
#
#   install-job.sh BUILD_DIR SOURCE_DIR VERSION JAVAC MPIEXEC APIDOC [CMAKE]
#
# APIDOC: ON when the build makes the API documentation. CMAKE: the cmake
# that installs (default: cmake on PATH).
set -u
build=$(cd "$1" && pwd -P) src=$(cd "$2" && pwd -P) version=$3 javac=$4 mpiexec=$5 apidoc=${6:-OFF} cmake=${7:-cmake}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix="$tmp/in stall"   # a space in the prefix, on purpose
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }

"$cmake" --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1 || { cat "$tmp/install.log"; exit 1; }

# Exactly these files, apart from the API documentation.
(cd "$prefix" && find . \( -type f -o -type l \) ! -path './share/doc/tavrel/api/*' | sed 's|^\./||' | sort) \
  >"$tmp/installed"
sort >"$tmp/expected" <<LIST
bin/pairscore
bin/tavrel-java
lib/libmpibind.so
lib/libtavrel.so
lib/libwarden.so
share/doc/tavrel/examples/binding/Hello.java
share/doc/tavrel/examples/binding/Jacobi.java
share/doc/tavrel/examples/binding/Pi.java
share/doc/tavrel/examples/binding/TaskFarm.java
share/doc/tavrel/examples/binding_examples.jar
share/doc/tavrel/examples/device/DeviceDemo.java
share/doc/tavrel/examples/examples.jar
share/java/mpibind.jar
share/java/tavrel.jar
LIST
if ! diff -u "$tmp/expected" "$tmp/installed"; then
  fail "the installation holds other files than expected (above: - missing, + extra)"
fi
if [ "$apidoc" = ON ]; then
  for page in index.html tavrel/Comm.html tavrel/Buffer.html mpi/MPI.html mpi/Intracomm.html; do
    [ -f "$prefix/share/doc/tavrel/api/$page" ] || fail "no API page $page"
  done
fi
if (cd "$prefix" && find . ! -path './share/doc/tavrel/api/*' | grep -i -E 'test|bench|help|probe|peer'); then
  fail "test or benchmark files were installed (above)"
fi
# The installed libraries resolve all their dependencies outside the trees.
for l in "$prefix"/lib/*.so; do
  if ldd "$l" | grep -E "not found|$build|$src"; then fail "$l needs something from the trees"; fi
done

# The user's side: a copy of the program and of the job harness, outside the trees.
work="$tmp/work"
mkdir -p "$work/home" "$tmp/scripts"
cp "$src/tests/install/java/InstallCheck.java" "$src/tests/mpijob" "$work/"
# mpijob takes its mpirun options from ../scripts beside itself.
cp "$src/scripts/mpirun-options.sh" "$tmp/scripts/"
jdkbin=$(dirname "$(readlink -f "$javac")")
cleanenv=(env -i PATH="$prefix/bin:$jdkbin:/usr/bin:/bin" HOME="$work/home" LANG=C.UTF-8
          OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1)
cd "$work"
cp_for_javac=$("${cleanenv[@]}" tavrel-java --classpath)
[ "$cp_for_javac" = "$prefix/share/java/tavrel.jar:$prefix/share/java/mpibind.jar" ] \
  || fail "tavrel-java --classpath printed [$cp_for_javac]"
[ "$("${cleanenv[@]}" tavrel-java --version)" = "tavrel $version" ] || fail "installed --version"
"${cleanenv[@]}" javac -cp "$cp_for_javac" -d classes InstallCheck.java || { echo "javac failed"; exit 1; }

# mpijob's JVM word: tavrel-java on PATH, with -Xcheck:jni; the class path is ours.
job=(./mpijob -np 2 JVM InstallCheck)
"${cleanenv[@]}" TAVREL_CP=classes MPIEXEC="$mpiexec" "${job[@]}" >"$tmp/job.out" 2>&1
rc=$?
grep -v '^rank [0-9]* env ' "$tmp/job.out"  # the environment only where it names a tree, below
[ $rc -eq 0 ] || fail "the job failed with status $rc"
for r in 0 1; do
  grep -qxF "rank $r of 2: sums -1 3 30 -1 version $version" "$tmp/job.out" || fail "rank $r printed no right sums"
  grep -qxF "rank $r property tavrel.library.path=$prefix/lib" "$tmp/job.out" || fail "rank $r library folder"
  grep -qxF "rank $r property java.class.path=$prefix/share/java/tavrel.jar:$prefix/share/java/mpibind.jar:classes" \
    "$tmp/job.out" || fail "rank $r class path"
  grep -qxF "rank $r property user.dir=$work" "$tmp/job.out" || fail "rank $r working folder"
done
# Nothing in the command, the environment, the properties or the output names a tree.
if printf '%s\n' "${cleanenv[@]}" "${job[@]}" "$cp_for_javac" | grep -F -e "$build" -e "$src"; then
  fail "the command names a tree (above)"
fi
if grep -F -e "$build" -e "$src" "$tmp/job.out"; then
  fail "the ranks saw a path of the trees (above)"
fi

# The installed examples, as the README runs them: Pi from their jar, and
# Hello compiled from its installed source.
examples=$prefix/share/doc/tavrel/examples
"${cleanenv[@]}" TAVREL_CP="$examples/binding_examples.jar" MPIEXEC="$mpiexec" ./mpijob -np 2 JVM Pi \
  >"$tmp/pi.out" 2>&1
rc=$?
cat "$tmp/pi.out"
[ $rc -eq 0 ] || fail "the installed example Pi failed with status $rc"
grep -q -E '^pi is about 3\.14159[0-9]*, error .* \(10000000 intervals, 2 ranks\)$' "$tmp/pi.out" \
  || fail "the installed example Pi printed no result"
"${cleanenv[@]}" javac -cp "$cp_for_javac" -d hello "$examples/binding/Hello.java" || fail "javac of the installed Hello.java"
"${cleanenv[@]}" TAVREL_CP=hello MPIEXEC="$mpiexec" ./mpijob -np 2 JVM Hello >"$tmp/hello.out" 2>&1
rc=$?
cat "$tmp/hello.out"
[ $rc -eq 0 ] || fail "Hello from the installed source failed with status $rc"
for r in 0 1; do
  grep -q -E "^rank $r of 2 on [^ :]+: sum of ranks 1\$" "$tmp/hello.out" || fail "Hello's rank $r printed no sum"
done
if grep -F -e "$build" -e "$src" "$tmp/pi.out" "$tmp/hello.out"; then
  fail "the examples saw a path of the trees (above)"
fi

if [ "$fails" -gt 0 ]; then
  echo "install job: $fails check(s) failed"
  exit 1
fi
echo "install job: installed, compiled and ran at 2 ranks outside the trees, and the installed examples"
