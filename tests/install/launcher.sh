#!/usr/bin/env bash
# Checks the launcher of the build tree, one behaviour per case:
#
#   launcher.sh CASE LAUNCHER VERSION JAVAC JAVA PROBE_SOURCE
#
#   java_home   JAVA_HOME set (also with a space in it) and wrong; TAVREL_JAVA before it
#   path        JAVA_HOME unset: java from PATH; no java on PATH
#   arguments   arguments with spaces, empty, glob and option-like ones reach
#               main unchanged; JVM options with spaces reach the JVM
#   class_path  -cp, -classpath, --class-path, --class-path=, several; CLASSPATH
#               when none is given, ignored when one is; "." otherwise
#   elsewhere   started through symlinks (a chain, and one on PATH) from
#               another folder: finds the build tree all the same
#   own_options --version (also in both manifests), --classpath, --help,
#               -jar and a -cp without its value refused
#   jvm_defaults the heap and collector it adds for N local ranks (mpirun's
#               and srun's counts, on 1 and 2 cores through taskset), ahead
#               of the user's options; none where the user chose (command
#               line, argument file, JDK_JAVA_OPTIONS, JAVA_TOOL_OPTIONS) or
#               TAVREL_JVM_DEFAULTS=off
#
# The probe (LauncherProbe.java) prints what the JVM got.
set -u
case_=$1 launcher=$2 version=$3 javac=$4 realjava=$5 probe=$6
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }

"$javac" -d "$tmp/classes" "$probe" || { echo "cannot compile the probe"; exit 1; }
jars=$("$launcher" --classpath)
libdir=$(cd "$(dirname "$(readlink -f "$launcher")")/../lib" && pwd -P)

# run ARGS...: runs the command in $tmp/classes (so "." holds the probe) with
# a plain environment; output in $tmp/out and $tmp/err, status in $rc.
run() {
  (cd "$tmp/classes" && "$@") >"$tmp/out" 2>"$tmp/err"
  rc=$?
}
# has LINE: the probe printed exactly this line.
has() {
  grep -qxF -- "$1" "$tmp/out" || { fail "expected the line [$1]; got:"; sed 's/^/    /' "$tmp/out" "$tmp/err"; }
}
ok() {
  [ "$rc" -eq 0 ] || { fail "status $rc for $*"; sed 's/^/    /' "$tmp/out" "$tmp/err"; }
}
refused() {  # refused STATUS TEXT: failed with that status, saying TEXT on stderr
  [ "$rc" -eq "$1" ] || fail "status $rc, expected $1"
  grep -qF -- "$2" "$tmp/err" || { fail "expected [$2] on stderr; got:"; sed 's/^/    /' "$tmp/err"; }
}
# A stand-in java that notes in $tmp/used which java was started, then runs the real one.
fake_java() {
  mkdir -p "$1"
  printf '#!/bin/sh\necho "%s" >>"%s"\nexec "%s" "$@"\n' "$1/java" "$tmp/used" "$realjava" >"$1/java"
  chmod +x "$1/java"
}
used() {  # used PATH: exactly that java was started since the last call
  local got; got=$(cat "$tmp/used" 2>/dev/null); rm -f "$tmp/used"
  [ "$got" = "$1" ] || fail "java started: [$got], expected [$1]"
}
plain=(env -u TAVREL_JAVA -u JAVA_HOME -u CLASSPATH)

case $case_ in
java_home)
  fake_java "$tmp/jdk home/bin"
  run "${plain[@]}" JAVA_HOME="$tmp/jdk home" "$launcher" LauncherProbe
  ok JAVA_HOME; used "$tmp/jdk home/bin/java"; has "args 0"
  fake_java "$tmp/tavrel-java-jvm"
  run "${plain[@]}" JAVA_HOME="$tmp/jdk home" TAVREL_JAVA="$tmp/tavrel-java-jvm/java" "$launcher" LauncherProbe
  ok TAVREL_JAVA; used "$tmp/tavrel-java-jvm/java"
  run "${plain[@]}" JAVA_HOME="$tmp/no such jdk" "$launcher" LauncherProbe
  refused 127 "JAVA_HOME is $tmp/no such jdk, but $tmp/no such jdk/bin/java is not a program"
  ;;
path)
  fake_java "$tmp/path bin"
  run "${plain[@]}" PATH="$tmp/path bin:$PATH" "$launcher" LauncherProbe
  ok PATH; used "$tmp/path bin/java"; has "args 0"
  # A PATH with the tools the launcher needs, and no java.
  mkdir "$tmp/nojava"
  for t in env bash readlink; do ln -s "$(command -v "$t")" "$tmp/nojava/$t"; done
  run "${plain[@]}" PATH="$tmp/nojava" "$launcher" LauncherProbe
  refused 127 "no java on PATH; set JAVA_HOME"
  ;;
arguments)
  args=("two words" "" "  padded  " "*" '$HOME' "-cp" "elsewhere" "--version" "--classpath" "-jar" "x.jar"
        "tab	in" "new
line" "back\\slash" "'quoted'" "\"dq\"")
  run "${plain[@]}" "$launcher" "-Dprobe.words=a  b c" -Xss2m -cp . LauncherProbe "${args[@]}"
  ok arguments
  has "args ${#args[@]}"
  for i in "${!args[@]}"; do
    a=${args[$i]//\\/\\\\}; a=${a//$'\n'/\\n}; a=${a//$'\t'/\\t}
    has "arg $i [$a]"
  done
  has "words [a  b c]"
  has "cp $jars:."
  has "lib $libdir"
  ;;
class_path)
  mkdir -p "$tmp/extra dir"
  run "${plain[@]}" "$launcher" -cp . LauncherProbe; ok -cp; has "cp $jars:."
  run "${plain[@]}" "$launcher" -classpath "$tmp/classes" LauncherProbe; ok -classpath; has "cp $jars:$tmp/classes"
  run "${plain[@]}" "$launcher" --class-path "$tmp/extra dir:." LauncherProbe; ok --class-path
  has "cp $jars:$tmp/extra dir:."
  run "${plain[@]}" "$launcher" --class-path=. LauncherProbe; ok --class-path=; has "cp $jars:."
  run "${plain[@]}" "$launcher" -cp "$tmp/extra dir" -Xss2m -cp . LauncherProbe; ok two; has "cp $jars:$tmp/extra dir:."
  # As for java: CLASSPATH counts only without a class path option, "." without either.
  run "${plain[@]}" CLASSPATH="$tmp/extra dir:$tmp/classes" "$launcher" LauncherProbe; ok CLASSPATH
  has "cp $jars:$tmp/extra dir:$tmp/classes"
  run "${plain[@]}" CLASSPATH="$tmp/extra dir" "$launcher" -cp . LauncherProbe; ok CLASSPATH and -cp; has "cp $jars:."
  run "${plain[@]}" "$launcher" LauncherProbe; ok none; has "cp $jars:."
  ;;
elsewhere)
  mkdir -p "$tmp/links" "$tmp/more links" "$tmp/somewhere/else"
  ln -s "$launcher" "$tmp/links/tj"
  ln -s "$tmp/links/tj" "$tmp/more links/my-java"
  for l in "$tmp/links/tj" "$tmp/more links/my-java"; do
    (cd "$tmp/somewhere/else" && "${plain[@]}" "$l" -cp "$tmp/classes" LauncherProbe) >"$tmp/out" 2>"$tmp/err"
    rc=$?; ok "$l"
    has "cp $jars:$tmp/classes"; has "lib $libdir"; has "tavrel.jar $version"
  done
  (cd "$tmp/somewhere/else" && "${plain[@]}" PATH="$tmp/more links:$PATH" my-java -cp "$tmp/classes" LauncherProbe) \
    >"$tmp/out" 2>"$tmp/err"
  rc=$?; ok "on PATH"; has "lib $libdir"
  ;;
own_options)
  run "${plain[@]}" "$launcher" --version; ok --version; has "tavrel $version"
  [ "$(wc -l <"$tmp/out")" -eq 1 ] || fail "--version printed more than one line"
  run "${plain[@]}" "$launcher" -cp . LauncherProbe; ok manifests
  has "tavrel.jar $version"; has "mpibind.jar $version"
  IFS=: read -r j1 j2 rest <<<"$jars"
  [ "${j1##*/}" = tavrel.jar ] && [ "${j2##*/}" = mpibind.jar ] && [ -z "${rest-}" ] && [ -f "$j1" ] && [ -f "$j2" ] \
    || fail "--classpath printed [$jars], expected the two jars"
  run "${plain[@]}" "$launcher" --help; ok --help
  grep -q '^usage: tavrel-java' "$tmp/out" || fail "--help printed no usage"
  run "${plain[@]}" "$launcher" -Xss2m -jar app.jar; refused 2 "java ignores the class path with -jar"
  run "${plain[@]}" "$launcher" -cp; refused 2 "-cp needs a class path"
  # java's own -version still reaches java.
  run "${plain[@]}" "$launcher" -version; ok -version
  grep -q 'version' "$tmp/err" || fail "java -version printed nothing"
  ;;
jvm_defaults)
  # jvmargs: the JVM's options after the library folder, as one line.
  jvmargs() { grep '^jvmarg ' "$tmp/out" | sed 's/^jvmarg //' | grep -v '^-Dtavrel.library.path=' | paste -sd ' '; }
  expect() {  # expect WHAT OPTIONS: the JVM got exactly these options
    ok "$1"
    local got; got=$(jvmargs)
    [ "$got" = "$2" ] || { fail "$1: the JVM got [$got], expected [$2]"; sed 's/^/    /' "$tmp/err"; }
  }
  heap4="-XX:MaxRAMPercentage=12.5 -XX:InitialRAMPercentage=0.390625"
  heap2="-XX:MaxRAMPercentage=25 -XX:InitialRAMPercentage=0.78125"
  printf '%s\n' "-XX:+UseG1GC" "-Xmx1g" >"$tmp/opts.txt"
  # what | environment | the CPUs it may run on | options | the options the JVM gets (those of
  # JDK_JAVA_OPTIONS and JAVA_TOOL_OPTIONS come first: java puts them there)
  while IFS='|' read -r what envs cpus options want; do
    # shellcheck disable=SC2086
    run "${plain[@]}" $envs taskset -c "$cpus" "$launcher" $options LauncherProbe
    expect "$what" "$want"
  done <<CASES
no MPI job||0||
1 local rank|OMPI_COMM_WORLD_LOCAL_SIZE=1|0||
4 ranks on 1 core|OMPI_COMM_WORLD_LOCAL_SIZE=4|0||$heap4 -XX:+UseSerialGC
2 ranks on 2 cores|OMPI_COMM_WORLD_LOCAL_SIZE=2|0,1||$heap2
64 ranks on 2 cores|OMPI_COMM_WORLD_LOCAL_SIZE=64|0,1||-XX:MaxRAMPercentage=0.78125 -XX:InitialRAMPercentage=0.0244141 -XX:+UseSerialGC
a count that is no number|OMPI_COMM_WORLD_LOCAL_SIZE=4x|0||
the user's options follow|OMPI_COMM_WORLD_LOCAL_SIZE=4|0|-Dprobe.words=w -Xss2m|$heap4 -XX:+UseSerialGC -Dprobe.words=w -Xss2m
-Xmx given|OMPI_COMM_WORLD_LOCAL_SIZE=4|0|-Xmx300m|-XX:+UseSerialGC -Xmx300m
-Xms given|OMPI_COMM_WORLD_LOCAL_SIZE=4|0|-Xms32m|-XX:+UseSerialGC -Xms32m
-Xmn given|OMPI_COMM_WORLD_LOCAL_SIZE=4|0|-Xmn16m|-XX:+UseSerialGC -Xmn16m
MaxRAMPercentage given|OMPI_COMM_WORLD_LOCAL_SIZE=4|0|-XX:MaxRAMPercentage=5|-XX:+UseSerialGC -XX:MaxRAMPercentage=5
a collector given|OMPI_COMM_WORLD_LOCAL_SIZE=4|0|-XX:+UseParallelGC|$heap4 -XX:+UseParallelGC
a collector turned off|OMPI_COMM_WORLD_LOCAL_SIZE=4|0,1|-XX:-UseSerialGC|$heap4 -XX:-UseSerialGC
both in an argument file|OMPI_COMM_WORLD_LOCAL_SIZE=4|0|@$tmp/opts.txt|-XX:+UseG1GC -Xmx1g
JDK_JAVA_OPTIONS|OMPI_COMM_WORLD_LOCAL_SIZE=4 JDK_JAVA_OPTIONS=-Xmx200m|0||-Xmx200m -XX:+UseSerialGC
JAVA_TOOL_OPTIONS|OMPI_COMM_WORLD_LOCAL_SIZE=4 JAVA_TOOL_OPTIONS=-XX:+UseParallelGC|0||-XX:+UseParallelGC $heap4
turned off|OMPI_COMM_WORLD_LOCAL_SIZE=64 TAVREL_JVM_DEFAULTS=off|0||
srun: node 0 of 3,2,2|SLURM_STEP_TASKS_PER_NODE=3,2(x2) SLURM_NODEID=0|0,1||-XX:MaxRAMPercentage=16.6667 -XX:InitialRAMPercentage=0.520833 -XX:+UseSerialGC
srun: node 2 of 3,2,2|SLURM_STEP_TASKS_PER_NODE=3,2(x2) SLURM_NODEID=2|0,1||$heap2
srun: node 3 of 2,2,2,1|SLURM_STEP_TASKS_PER_NODE=2(x3),1 SLURM_NODEID=3|0,1||
mpirun's count first|OMPI_COMM_WORLD_LOCAL_SIZE=4 SLURM_STEP_TASKS_PER_NODE=1 SLURM_NODEID=0|0||$heap4 -XX:+UseSerialGC
CASES
  ;;
*)
  echo "unknown case $case_"; exit 2 ;;
esac

if [ "$fails" -gt 0 ]; then
  echo "launcher $case_: $fails check(s) failed"
  exit 1
fi
echo "launcher $case_: all checks passed"
