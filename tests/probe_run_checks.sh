#!/usr/bin/env bash
# Outside checks of `quorvel-probe run` (several commands in one start) and
# `quorvel-probe commands` (the table as JSON), on a fresh data directory.
source "$(dirname "$0")/probe_lib.sh"

# @rev stands for the revision of the start-up snapshot: the second line is refused for
# its missing key, not as text that is no JSON.
out=$(printf 'computer_models {}\nsave_gear {"revision":@rev}\n' | "$probe" run); status=$?
[ $status -eq 0 ] || fail "run exit status $status"
[ "$(wc -l <<<"$out")" -eq 2 ] || fail "run printed: $out"
[[ "$(sed -n 1p <<<"$out")" == 'ok [{"model":"NERD 2",'* ]] || fail "first line: $(sed -n 1p <<<"$out" | cut -c1-80)"
[ "$(sed -n 2p <<<"$out")" = 'err invalid args `item` for command `save_gear`: command save_gear missing required key item' ] \
    || fail "second line: $(sed -n 2p <<<"$out")"

# One answer per line, in order, whatever each line holds; blank lines are skipped.
out=$(printf 'load_library []\n\nnot_a_command {}\nload_library {"x":\ncancel_computer_download {}\nload_library {}\n' | "$probe" run)
expected='err invalid args for command `load_library`: expected an object
err Command not_a_command not found
err The text is not valid JSON.
ok null'
[ "$(head -4 <<<"$out")" = "$expected" ] || fail "run lines: $(head -4 <<<"$out")"
[ "$(sed -n 5p <<<"$out" | cut -c1-3)" = "ok " ] && [ "$(sed -n 5p <<<"$out" | cut -c4- | jq -r .revision)" = 8589934592 ] \
    || fail "load_library in run: $(sed -n 5p <<<"$out" | cut -c1-80)"

# A key given twice refuses the whole line, naming the key and its object, in run and invoke.
out=$(printf 'load_library {"a":1,"a":1}\nsave_gear {"revision":@rev,"item":{"name":"a","name":"b"}}\n' | "$probe" run)
expected='err The text repeats the key `a`.
err The text repeats the key `name` in `item`.'
[ "$out" = "$expected" ] || fail "repeated keys in run: $out"
err=$("$probe" invoke load_library '{"a":{"b":[{"c":1,"c":2}]}}' 2>&1 >/dev/null)
[ "$err" = 'The text repeats the key `c` in `a.b[0]`.' ] || fail "repeated key in invoke: $err"

# A lone surrogate escape (text the page cut inside an emoji) is read as U+FFFD, as the
# shell reads the page's text, in run and invoke; a pair stays one character.
gear() { echo "{\"revision\":@rev,\"item\":{\"id\":\"$1\",\"name\":\"$2\",\"category\":\"regulator\",\"maker\":\"\",\"model\":\"\",\"serialNumber\":\"\",\"acquiredOn\":\"\",\"status\":\"active\",\"notes\":\"\",\"serviceDueOn\":\"\",\"diveIds\":[]}}"; }
out=$(printf 'save_gear %s\nsave_gear %s\n' "$(gear g1 'Reg \ud83d')" "$(gear g2 'Oct \ude00 \ud83d\ude00')" | "$probe" run)
[ "$(cut -c1-3 <<<"$out" | tr '\n' '|')" = "ok |ok |" ] || fail "lone surrogates in run: $(cut -c1-80 <<<"$out")"
names=$(sqlite3 "$home/quorvel.desktop/library.sqlite3" "SELECT json_extract(data,'\$.name') FROM gear ORDER BY id" | tr '\n' '|')
[ "$names" = $'Reg \uFFFD|Oct \uFFFD \U0001F600|' ] || fail "names read from lone surrogates: $names"
"$probe" invoke computer_models '{"note":"cut \ud83d","\udc00":1}' >/dev/null || fail "lone surrogates in invoke"

# Only a bare @rev is the revision: the same letters inside a text reach the command as written.
out=$(printf 'save_gear %s\n' "$(gear g3 'Note @rev and \"@token\" @token')" | "$probe" run)
[ "$(cut -c1-3 <<<"$out")" = "ok " ] || fail "placeholder letters in a name: $(cut -c1-80 <<<"$out")"
name=$(sqlite3 "$home/quorvel.desktop/library.sqlite3" "SELECT json_extract(data,'\$.name') FROM gear WHERE id='g3'")
[ "$name" = 'Note @rev and "@token" @token' ] || fail "placeholder letters read back as: $name"

# invoke answers a non-object argument as the shell does.
for args in '[]' '5' '"x"' 'null'; do
    err=$("$probe" invoke load_library "$args" 2>&1 >/dev/null); status=$?
    [ $status -eq 1 ] && [ "$err" = 'invalid args for command `load_library`: expected an object' ] \
        || fail "invoke load_library $args: status $status, $err"
done

table=$("$probe" commands)
[ "$(jq length <<<"$table")" = 51 ] || fail "commands: $(jq length <<<"$table") rows"
[ "$(jq -r '.[0].name, .[50].name' <<<"$table" | tr '\n' ' ')" = "load_library delete_local_trip " ] || fail "commands: first and last"
[ "$(jq -c '.[] | select(.name == "save_gear")' <<<"$table")" = \
  '{"name":"save_gear","runs":"sync","lock":"router","busy":"The local library is busy.","args":[{"key":"revision","type":"integer","optional":false},{"key":"item","type":"record","optional":false}]}' ] \
    || fail "commands: save_gear row $(jq -c '.[] | select(.name == "save_gear")' <<<"$table")"

[ $failures -eq 0 ] && echo "probe run checks passed"
exit $((failures > 0))
