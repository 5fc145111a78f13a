#!/usr/bin/env bash
# Outside checks of saved download reviews through quorvel-probe: the three review commands
# on a fresh data directory, a review saved as a download saves it, reviews written with
# sqlite3 that break a rule, the scope that hides a review, the checkpoint a download
# starts from, and the commit that ends a review.
source "$(dirname "$0")/probe_lib.sh"
db=$home/quorvel.desktop/library.sqlite3
invalid="The saved computer review is invalid. Discard it and download again."
gone="This saved download is no longer available in this account. Reopen Import dives."
expect() { [ "$2" = "$3" ] || fail "$1: expected $3, got $2"; }
run() { "$probe" run <<< "$1"; }
q() { sqlite3 "$db" "$1"; }

expect "nothing saved" "$("$probe" invoke pending_computer_review '{}')" "null"
q "INSERT INTO computer_downloads VALUES('local','$(printf 'a%.0s' {1..64})','c1',NULL)"
rev=$(q "SELECT revision FROM library_meta")
point='{"time":10,"depth":4.5,"events":[]}'
full='{"time":0,"depth":0,"temperature":null,"decoStopDepth":null,"ppo2":null,"ppo2Sensors":[null,null,null],"setpoint":null,"pressure":null,"pressures":{"0":200},"gas":0,"events":["bookmark"]}'
review() {  # review [JQ-CHANGE]
    jq -c "${1:-.}" <<EOF2
{"version":1,"pending":{"token":"T","scope":"local","revision":$rev,"device":"c1","candidate":[102,102,167,144]},
 "computer":{"id":"c1","maker":"Shearwater","model":"Teric","capabilities":{"experimental":false,"readClock":true,"setClock":true},"hasCheckpoint":false},
 "download":{"downloadedAt":1700000000123,"token":"T","dives":[
   {"fingerprint":"aa","fields":[[110,[600,0,0,0,0,0]]],"points":[$full,$point]},
   {"fingerprint":"bb","fields":[],"points":[]}],
  "warnings":[],"completed":true,"checkpointEligible":true,"skippedEntries":0,"newestFingerprint":"libdc-v1:ZmankA=="}}
EOF2
}

# Refused by save with the sentence, nothing written.
changes=('.download.completed=false' '.computer.maker="Other"' '.computer.model="Nautilus"'
         '.download.downloadedAt=8640000000000001' '.download.token="U"' '.pending.candidate=[range(513)|1]'
         '.download.dives[1].fields=[range(101)|[100,[0,0,0,0,0,0]]]')
for change in "${changes[@]}"; do
    expect "save with $change" "$(run "computers.saveReview {\"review\":$(review "$change")}")" "err $invalid"
    expect "nothing written by $change" "$(q 'SELECT count(*) FROM computer_reviews')" "0"
done
expect "another account" "$(run "computers.saveReview {\"review\":$(review '.pending.scope="u1:s1"')}")" \
    "err Your account changed during the download. Download again in the intended account."

# Saved, summarised, loaded; a point without its optional keys comes back with nulls.
expect "saved" "$(run "computers.saveReview {\"review\":$(review)}")" "ok null"
expect "summary" "$("$probe" invoke pending_computer_review '{}')" \
    '{"token":"T","computer":{"id":"c1","maker":"Shearwater","model":"Teric","capabilities":{"experimental":false,"readClock":true,"setClock":true},"hasCheckpoint":false},"downloadedAt":1700000000123,"dives":2}'
loaded=$("$probe" invoke load_computer_review '{"token":"T"}')
expect "loaded as saved" "$(jq -c 'del(.download.dives[0].points[1])' <<< "$loaded")" \
    "$(review 'del(.download.dives[0].points[1])|{computer,download}')"
expect "a point's nulls" "$(jq -c '.download.dives[0].points[1]' <<< "$loaded")" \
    '{"time":10,"depth":4.5,"temperature":null,"decoStopDepth":null,"ppo2":null,"ppo2Sensors":[null,null,null],"setpoint":null,"pressure":null,"gas":null,"events":[]}'
expect "a wrong token" "$("$probe" invoke load_computer_review '{"token":"X"}' 2>&1)" "$gone"
expect "a second save" "$(run "computers.saveReview {\"review\":$(review '.pending.token="T2"|.download.token="T2"')}")" \
    "err UNIQUE constraint failed: computer_reviews.scope"
expect "discarding a wrong token" "$("$probe" invoke discard_computer_review '{"token":"X"}')" "null"
expect "the row stays" "$(q 'SELECT token FROM computer_reviews')" "T"

# Rewritten with sqlite3, each broken rule is refused on load.
for change in "${changes[@]}"; do
    q "UPDATE computer_reviews SET data='$(review "$change")'"
    expect "load with $change" "$("$probe" invoke load_computer_review '{"token":"T"}' 2>&1)" "$invalid"
done
q "UPDATE computer_reviews SET data='$(review '.pending.scope="u1:s1"')'"
expect "load of another account's" "$("$probe" invoke load_computer_review '{"token":"T"}' 2>&1)" \
    "The saved review belongs to a different account."
q "UPDATE computer_reviews SET data='$(review)'"

# A binding hides it; without it, it is back.
q "INSERT INTO sync_binding VALUES(1,'{\"userId\":\"u1\",\"siteId\":\"s1\"}')"
expect "hidden by a binding" "$("$probe" invoke pending_computer_review '{}')" "null"
q "DELETE FROM sync_binding"
expect "back" "$("$probe" invoke pending_computer_review '{}' | jq -r .token)" "T"

# Checkpoints (the revision is the library's at the step; each start of the probe moves it).
checkpoint() { run "computers.checkpoint {\"id\":\"$1\",\"stored\":$2}" | sed 's/"revision":[0-9]*,//'; }
q "UPDATE computer_downloads SET fingerprint=X'0a0B'"
expect "stored" "$(checkpoint c1 true)" 'ok {"scope":"local","fingerprint":"0a0b"}'
expect "not asked for" "$(checkpoint c1 false)" 'ok {"scope":"local","fingerprint":""}'
for blob in "zeroblob(513)" "X''"; do
    q "UPDATE computer_downloads SET fingerprint=$blob"
    expect "checkpoint $blob" "$(checkpoint c1 true)" \
        "err Invalid saved download checkpoint. Download all dives to start again."
    expect "checkpoint $blob not asked for" "$(checkpoint c1 false)" 'ok {"scope":"local","fingerprint":""}'
done
expect "an unknown id" "$(checkpoint c9 false)" "err Query returned no rows"
q "UPDATE computer_downloads SET fingerprint=NULL; DELETE FROM computer_reviews"

# A commit with both tokens at the review's revision stores the candidate and ends it; with
# only the review's token, or after another write, the review ends and the checkpoint stays.
at_rev() { review "${1:-.}" | sed 's/"revision":[0-9]*/"revision":@rev/'; }
ends() {  # ends WHAT EXPECTED-CHECKPOINT LINE...
    local what=$1 want=$2
    shift 2
    local out
    out=$(printf '%s\n' "$@" | "$probe" run)
    expect "$what: every step" "$(cut -c1-2 <<< "$out" | sort -u)" "ok"
    expect "$what: checkpoint and review" "$(q 'SELECT quote(fingerprint) FROM computer_downloads; SELECT count(*) FROM computer_reviews' | paste -sd' ')" "$want 0"
}
both='commit_import {"revision":@rev,"records":[],"computerToken":"T","computerReviewToken":"T"}'
ends "both tokens" "X'6666A790'" "computers.saveReview {\"review\":$(at_rev)}" "$both"
ends "the review's token alone" "X'6666A790'" "computers.saveReview {\"review\":$(at_rev '.pending.candidate=[1]')}" \
    'commit_import {"revision":@rev,"records":[],"computerReviewToken":"T"}'
ends "after another write" "X'6666A790'" "computers.saveReview {\"review\":$(at_rev '.pending.candidate=[1]')}" \
    'commit_import {"revision":@rev,"records":[]}' "$both"

# A review whose computer is no record: the summary's failure names the member and the
# review's token, which still discards it.
q "INSERT INTO computer_reviews VALUES('local','Z','{\"computer\":5,\"download\":{\"downloadedAt\":1,\"dives\":[]}}')"
expect "an unreadable computer" "$("$probe" invoke pending_computer_review '{}' 2>&1)" \
    '{"message":"`computer` in the saved review: invalid type: an integer, expected struct Computer","token":"Z"}'
expect "a download refused by it" "$("$probe" invoke download_computer '{"id":"c1","mode":"all","operation":"o1"}' 2>&1)" \
    "\`computer\` in the saved review: invalid type: an integer, expected struct Computer"
expect "discarded" "$("$probe" invoke discard_computer_review '{"token":"Z"}')" "null"
expect "gone" "$("$probe" invoke pending_computer_review '{}')" "null"

[ $failures -eq 0 ] && echo "probe review checks passed"
exit $failures
