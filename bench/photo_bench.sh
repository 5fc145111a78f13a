# Sourced by the app benchmarks of photos (media_previews.sh, social_post.sh), outside the app's session.
# photo_bench_prepare NAME: sets work, a folder removed on exit with case/, data/ and files/, and makes in it
# photo.jpg, one 12-megapixel photo with some texture, and volumes.json, the root "/" as BenchDisk.
photo_bench_prepare() {
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    mkdir -p "$work/case" "$work/data" "$work/files"
    convert -size 4000x3000 gradient:'#1d3b4f'-'#f4efe4' -attenuate 0.4 +noise Gaussian -quality 90 "$work/photo.jpg" \
        || { echo "$1: ImageMagick's convert is needed to make the photo"; return 1; }
    echo '{"/":{"name":"BenchDisk","uuid":"uuid-bench"}}' >"$work/volumes.json"
}

# photo_bench_seed NAME BUILD RECORDS: commits the records (JSON texts joined by ",") to the library in work/data.
photo_bench_seed() {
    local seeded
    seeded=$(printf 'commit_import {"revision":@rev,"records":[%s],"inventory":null}\n' "$3" \
        | XDG_DATA_HOME=$work/data "$2/quorvel-probe" run)
    grep -q '^ok' <<<"$seeded" || { echo "$1: seeding failed: $(head -c 300 <<<"$seeded")"; return 1; }
}

# photo_bench_run NAME BUILD SECONDS SCRIPT [NAME=VALUE...]: runs SCRIPT --inside with the app of BUILD under its
# own X server and D-Bus session, dialogs answered from work/answers; the app is stopped after it.
photo_bench_run() {
    local name=$1 build=$2 seconds=$3 script=$4 status
    shift 4
    env QUORVEL_BIN="$build/quorvel" QUORVEL_CASE="$work/case" XDG_DATA_HOME="$work/data" QUORVEL_TEST_AUTOMATION=1 \
        QUORVEL_TEST_VOLUMES="$work/volumes.json" QUORVEL_TEST_DIALOGS="$work/answers" here="$root/tests/e2e" \
        artifacts="$work" "$@" \
        timeout "$seconds" dbus-run-session -- xvfb-run -a -s '-screen 0 1920x1200x24' "$script" --inside 2>"$work/log"
    status=$?
    ((status == 0)) || { echo "$name: failed"; grep -v dbus "$work/log" | tail -5; }
    [ -f "$work/case/pid" ] && kill -9 "$(cat "$work/case/pid")" 2>/dev/null
    # The app's launcher writes its exit status into the case folder as it ends.
    rm -rf "$work" 2>/dev/null || { sleep 1; rm -rf "$work"; }
    return $status
}
