#!/usr/bin/env bash
# A fuzz target's bounded run as a writer other than the one running ctest:
#   bounded_run_as.sh plain_user|user_namespace TARGET SEEDS [libFuzzer options]
# plain_user: as uid and gid 65534 and no other group (setpriv); root alone can start it.
# user_namespace: in a new user namespace without an id map (unshare -U), where the writer
# and every owner read as the overflow id.
# The run gets a folder of its own under the temporary folder, open to that writer: copies
# of the target and the seeds (a build tree that others may not enter serves too), a corpus
# for new inputs and the run's TMPDIR. Whatever the run leaves in that TMPDIR fails it. A
# crash's input is copied to the current folder, where a run there would leave it.
# Where the writer cannot be had here, the reason is printed in GoogleTest's words (the
# list of skipped tests shows it) and the exit status is 77, ctest's skip; any failure is 1.
set -u

if [ $# -lt 3 ]; then
    echo "usage: $0 plain_user|user_namespace TARGET SEEDS [libFuzzer options]" >&2
    exit 2
fi
mode=$1
target=$2
seeds=$3
shift 3
name=$(basename "$target")
plain_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)

skip() {
    printf '%s: Skipped\n%s\n[  SKIPPED ] %s %s\n' "$0" "$1" "$name" "$mode"
    exit 77
}

case $mode in
    plain_user)
        [ "$(id -u)" = 0 ] || skip "only root can run it as user 65534; run by a plain user, ${name}_bounded is itself a plain user's run"
        command -v setpriv >/dev/null || skip "setpriv is missing: no plain user to run it as"
        runner=("${plain_user[@]}")
        ;;
    user_namespace)
        command -v unshare >/dev/null || skip "unshare is missing: no user namespace to run it in"
        if ! refusal=$(unshare -U true 2>&1); then
            skip "no user namespace can be made here (unshare -U: ${refusal:-it fails})"
        fi
        runner=(unshare -U)
        ;;
    *)
        echo "$0: unknown writer '$mode' (plain_user or user_namespace)" >&2
        exit 2
        ;;
esac

work=$(mktemp -d "${TMPDIR:-/tmp}/$name-$mode-XXXXXX") || exit 1
# A tree the run left may hold folders its owner cannot write: opened before removing.
trap 'chmod -R u+rwX "$work" 2>/dev/null; rm -rf "$work"' EXIT
mkdir "$work/seeds" "$work/corpus" "$work/tmp" "$work/crashes" &&
    cp "$target" "$work/$name" && cp -R "$seeds/." "$work/seeds/" && chmod 0755 "$work" || exit 1
if [ "$mode" = plain_user ]; then
    chown -R 65534:65534 "$work" || exit 1
    "${plain_user[@]}" test -x "$work/$name" ||
        skip "user 65534 cannot reach the temporary folder ${TMPDIR:-/tmp} (set TMPDIR to one it may enter)"
fi

(cd "$work" && TMPDIR="$work/tmp" "${runner[@]}" "./$name" -artifact_prefix="$work/crashes/" "$@" corpus seeds)
status=$?
# libFuzzer's status for a fault found is 77, ctest's skip here: every failure is 1.
if [ "$status" != 0 ]; then
    echo "$name ($mode) ended with status $status"
    status=1
fi

if [ -n "$(find "$work/tmp" -mindepth 1 -maxdepth 1)" ]; then
    echo "$name ($mode) left this in its TMPDIR:"
    find "$work/tmp" -mindepth 1 -printf '  %y %P\n'
    status=1
fi
for crash in "$work"/crashes/*; do
    [ -e "$crash" ] || continue
    cp "$crash" . && echo "kept the input of $(basename "$crash") as $PWD/$(basename "$crash")"
done
exit "$status"
