#!/bin/sh
# no_launcher.sh JAVA CLASSPATH: starts mpi.NoLauncherProbe with the plain
# java command, as a user would without tavrel-java: no -Dtavrel.library.path
# and no library folder on LD_LIBRARY_PATH. The probe checks the error that
# loading the binding gives.
java=$1
cp=$2
exec env -u LD_LIBRARY_PATH -u TAVREL_LIBRARY_PATH "$java" -Xcheck:jni -cp "$cp" mpi.NoLauncherProbe
