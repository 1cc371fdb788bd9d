#!/bin/sh
# Runs the given command on the current X display under the openbox window
# manager, started here and stopped afterwards.
openbox --sm-disable >/dev/null 2>&1 &
wm=$!
# Until the window manager has claimed the screen (a loaded machine may take a while;
# the tests fail on their own if it never does).
i=0
while [ $i -lt 1200 ] && ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
  sleep 0.05
  i=$((i + 1))
done
"$@"
rc=$?
kill "$wm" 2>/dev/null
wait "$wm" 2>/dev/null
exit $rc
