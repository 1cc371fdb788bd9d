#!/bin/sh
# scripts/build runs CMAKE_BUILD_PARALLEL_LEVEL jobs when it is set, one per
# core otherwise. A stand-in cmake first on PATH records the build call.
set -eu
script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/build"
touch "$work/build/CMakeCache.txt"
cat >"$work/bin/cmake" <<'STUB'
#!/bin/sh
case " $* " in *" --build "*) echo "$*" >"$CALLS" ;; esac
STUB
chmod +x "$work/bin/cmake"
export CALLS="$work/calls"

jobs_of() {
  sed -n 's/.*--parallel \([^ ]*\).*/\1/p' "$CALLS"
}

check() {  # expected jobs, then the environment to run with
  want=$1
  shift
  rm -f "$CALLS"
  env "$@" PATH="$work/bin:$PATH" BUILD_DIR="$work/build" "$script" >/dev/null
  got=$(jobs_of)
  if [ "$got" != "$want" ]; then
    echo "with $*: --parallel '$got', wanted '$want'"
    exit 1
  fi
}

check 3 CMAKE_BUILD_PARALLEL_LEVEL=3
check "$(nproc)" -u CMAKE_BUILD_PARALLEL_LEVEL
check "$(nproc)" CMAKE_BUILD_PARALLEL_LEVEL=
echo "jobs as asked"
