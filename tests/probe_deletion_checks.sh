#!/usr/bin/env bash
# Outside checks of deleting dives and trips through `quorvel-probe run`: a dive reviewed and
# deleted with its story kept and one with it deleted, the rows sqlite3 finds afterwards, a
# second delete with the same token, and a trip whose draft outlives it as a story copy.
source "$(dirname "$0")/probe_lib.sh"
D=$home/quorvel.desktop
q() { sqlite3 "$D/library.sqlite3" "$@"; }
line() { sed -n "${1}p" <<<"$out"; }
preserved=11111111-2222-4333-8444-555555555555

first=$("$probe" invoke load_library '{}') || fail "first start"
# Story copies of a logbook with an identity carry its scope in their origin key.
origin="logbook:$(jq -r .logbook.id <<<"$first"):Editor:d1"
q "INSERT INTO dives VALUES('d1','k1','{\"id\":\"d1\",\"importKey\":\"k1\",\"sidecar\":{}}'),
     ('d2','k2','{\"id\":\"d2\",\"importKey\":\"k2\",\"sidecar\":{}}'),
     ('d3','k3',json('$(jq -c '.id = "d3" | .importKey = "k3"' "$(dirname "$0")/fixtures/cross-check-record.json")'));
   INSERT INTO drafts VALUES('d1','{\"title\":\"Reef day\"}','2024-06-03T10:00:00.000Z'),('d2','{\"title\":\"Wreck\"}','t');
   INSERT INTO working_copies VALUES('local','story','c1','$origin',
     '{\"id\":\"c1\",\"kind\":\"story\",\"siteId\":\"local\",\"originKey\":\"$origin\",\"data\":{\"title\":\"Older\"},\"revision\":2}');
   INSERT INTO gear VALUES('g1','{\"id\":\"g1\",\"name\":\"Wing\",\"category\":\"bcd\",\"maker\":\"\",\"model\":\"\",\"serialNumber\":\"\",\"acquiredOn\":\"\",\"status\":\"active\",\"notes\":\"\",\"photoDataUrl\":null,\"serviceDueOn\":\"\",\"diveIds\":[]}','t'); INSERT INTO gear_dives VALUES('g1','d1'),('g1','d2');
   INSERT INTO log_media VALUES('m1','d1','a.jpg','image/jpeg',NULL,NULL,'data:',NULL);
   INSERT INTO trips VALUES('t1','{\"id\":\"t1\",\"name\":\"Red Sea\",\"description\":\"\",\"location\":\"\",\"startsOn\":\"\",\"endsOn\":\"\",\"diveIds\":[]}','t'); INSERT INTO trip_dives VALUES('t1','d2');
   INSERT INTO trip_drafts VALUES('t1','{\"title\":\"Ten days\"}','t');
   INSERT INTO working_copies VALUES('local','trip','w1','trip:t1',
     '{\"id\":\"w1\",\"kind\":\"trip\",\"siteId\":\"local\",\"originKey\":\"trip:t1\",\"data\":{\"name\":\"Red Sea\"},\"revision\":3}');"

# One start (each start of the probe opens a new activation of the library, so revisions and
# tokens are carried by @rev and @token within it): d1 with its story kept, d2 with it deleted,
# d3 given a story draft between its review and its deletion, and d1 deleted a second time.
out=$("$probe" run <<END
review_local_log_deletion {"revision":@rev,"id":"d1"}
delete_local_log {"revision":@rev,"id":"d1","token":"@token","deleteStory":false,"preservedStoryId":"$preserved"}
review_local_log_deletion {"revision":@rev,"id":"d2"}
delete_local_log {"revision":@rev,"id":"d2","token":"@token","deleteStory":true,"preservedStoryId":"$preserved"}
review_local_log_deletion {"revision":@rev,"id":"d3"}
save_draft {"revision":@rev,"diveId":"d3","source":{"title":"Night","blocks":[]}}
delete_local_log {"revision":@rev,"id":"d3","token":"@token","deleteStory":false,"preservedStoryId":"$preserved"}
delete_local_log {"revision":@rev,"id":"d1","token":"@token","deleteStory":false,"preservedStoryId":"$preserved"}
END
)
[ "$(line 1 | cut -c4- | jq -c '[.hasLocalStory, .canDeleteStories, .synced]')" = '[true,true,false]' ] || fail "the review: $(line 1)"
[ "$(line 2 | cut -c1-3) $(line 4 | cut -c1-3)" = "ok  ok " ] || fail "the deletions: $(cut -c1-120 <<<"$out")"
[ "$(line 7)" = "err The dive or its story changed. Review deletion again." ] || fail "a token from before a change: $(line 7)"
[ "$(line 8)" = "err Query returned no rows" ] || fail "a second delete of a deleted dive: $(line 8)"
[ "$(q "SELECT group_concat(id) FROM dives")" = d3 ] || fail "dives left: $(q 'SELECT id FROM dives')"
[ "$(q "SELECT (SELECT count(*) FROM drafts WHERE dive_id<>'d3')||(SELECT count(*) FROM gear_dives)||(SELECT count(*) FROM log_media)||(SELECT count(*) FROM trip_dives)")" = 0000 ] \
    || fail "rows of the deleted dives are left"
[ "$(q "SELECT id||' '||ifnull(origin_key,'-')||' '||json_extract(data,'\$.data.title') FROM working_copies WHERE kind='story' ORDER BY id" | paste -sd '|')" \
    = "$preserved - Reef day|c1 - Older" ] || fail "story copies: $(q 'SELECT id, data FROM working_copies')"

out=$("$probe" run <<END
delete_local_trip {"id":"w1","revision":3,"libraryRevision":@rev}
END
)
[ "$(line 1 | cut -c1-3)" = "ok " ] || fail "the trip deletion: $(line 1 | cut -c1-200)"
[ "$(q "SELECT (SELECT count(*) FROM trips)||(SELECT count(*) FROM trip_drafts)||(SELECT count(*) FROM working_copies WHERE kind='trip')")" = 000 ] \
    || fail "trip rows are left"
[ "$(q "SELECT count(*) FROM working_copies WHERE kind='story' AND json_extract(data,'\$.data.title')='Ten days'")" = 1 ] \
    || fail "the trip draft was not kept as a story"

# A bare dive reviews as local with the same token twice; a token from before an edit and a
# 35-character preserved id are refused; the good removal leaves no row of it in any table.
q "INSERT INTO dives VALUES('d4','k4','{\"id\":\"d4\",\"importKey\":\"k4\",\"sidecar\":{}}')"
out=$("$probe" run <<END
review_local_log_deletion {"revision":@rev,"id":"d4"}
review_local_log_deletion {"revision":@rev,"id":"d4"}
END
)
token=$(line 1 | cut -c4- | jq -r .localToken)
[ "$(line 1)" = "ok {\"canDeleteStories\":true,\"hasLocalStory\":false,\"localToken\":\"$token\",\"pageId\":\"\",\"remoteId\":null,\"siteId\":null,\"synced\":false}" ] \
    || fail "the review of a bare dive: $(line 1)"
[[ $token =~ ^[0-9a-f]{64}$ ]] || fail "the token: $token"
[ "$(line 2)" = "$(line 1)" ] || fail "a second review: $(line 2)"
q "UPDATE dives SET record=json_set(record,'\$.note','edited') WHERE id='d4'"
out=$("$probe" run <<END
delete_local_log {"revision":@rev,"id":"d4","token":"$token","deleteStory":false,"preservedStoryId":"$preserved"}
review_local_log_deletion {"revision":@rev,"id":"d4"}
delete_local_log {"revision":@rev,"id":"d4","token":"@token","deleteStory":false,"preservedStoryId":"${preserved:1}"}
delete_local_log {"revision":@rev,"id":"d4","token":"@token","deleteStory":false,"preservedStoryId":"$preserved"}
END
)
[ "$(line 1)" = "err The dive or its story changed. Review deletion again." ] || fail "a token from before an edit: $(line 1)"
[ "$(line 3)" = "err Invalid preserved story identity." ] || fail "a 35-character preserved id: $(line 3)"
[ "$(line 4 | cut -c1-3)" = "ok " ] || fail "the removal: $(line 4 | cut -c1-200)"
left=0
for table in $(sqlite3 "$D/library.sqlite3" "SELECT name FROM sqlite_schema WHERE type='table'"); do
    for column in dive_id local_id id; do
        if sqlite3 "$D/library.sqlite3" "SELECT 1 FROM pragma_table_info('$table') WHERE name='$column'" | grep -q 1; then
            left=$((left + $(q "SELECT count(*) FROM \"$table\" WHERE $column='d4'")))
        fi
    done
done
[ "$left" = 0 ] || fail "rows of d4 are left: $left"

# A stale library revision is refused before the copy is looked up; a copy linked "trip:TR1"
# takes TR1's trip, dive links and draft with it and keeps the draft as a new story copy.
q "INSERT INTO dives VALUES('d5','k5','{\"id\":\"d5\",\"importKey\":\"k5\",\"sidecar\":{}}');
   INSERT INTO trips VALUES('TR1','{\"id\":\"TR1\",\"name\":\"Komodo\",\"description\":\"\",\"location\":\"\",\"startsOn\":\"\",\"endsOn\":\"\",\"diveIds\":[]}','t');
   INSERT INTO trip_dives VALUES('TR1','d5'); INSERT INTO trip_drafts VALUES('TR1','{\"title\":\"Currents\"}','t');
   INSERT INTO working_copies VALUES('local','trip','w9','trip:TR1',
     '{\"id\":\"w9\",\"kind\":\"trip\",\"siteId\":\"local\",\"originKey\":\"trip:TR1\",\"data\":{\"name\":\"Komodo\"},\"revision\":1}');"
out=$("$probe" run <<END
delete_local_trip {"id":"w9","revision":1,"libraryRevision":1}
delete_local_trip {"id":"w9","revision":1,"libraryRevision":@rev}
END
)
[ "$(line 1)" = "err Your logbook changed. Reopen the trip before deleting." ] || fail "a stale library revision: $(line 1)"
[ "$(line 2 | cut -c1-3)" = "ok " ] || fail "the deletion of w9: $(line 2 | cut -c1-200)"
[ "$(q "SELECT (SELECT count(*) FROM trips WHERE id='TR1')||(SELECT count(*) FROM trip_dives WHERE trip_id='TR1')||(SELECT count(*) FROM trip_drafts WHERE trip_id='TR1')")" = 000 ] \
    || fail "rows of TR1 are left"
[ "$(q "SELECT count(*) FROM working_copies WHERE kind='story' AND origin_key IS NULL AND json_extract(data,'\$.data.title')='Currents'")" = 1 ] \
    || fail "TR1's draft was not kept as a story copy"

[ $failures -eq 0 ] && echo "probe deletion checks passed"
exit $((failures > 0))
