// The screen of the frame's view, given the snapshot and the frame's callbacks. Where a screen's subject
// is gone from the library (deleted meanwhile), the journal home shows, as for a view without a screen.

import { Account } from "../account/screens";
import { switchAccountLogbook } from "../account/switchLogbook";
import { You } from "../account/You";
import { ComputerImport, ImportPreview } from "../computers/screens";
import { BatchDelete, BatchEdit, DiveEdit, DiveNew } from "../edits/screens";
import { failureText } from "../errors";
import { libraryApi } from "../library/api";
import { Backups, DivePage, Logbook, Statistics } from "../library/screens";
import { DiveMap } from "../library/diveMap/DiveMap";
import type { Snapshot, StoryDocument } from "../library/snapshot";
import { ContentEditor, Editor, LogDeletion, Stories, TripContent, TripEditor } from "../publishing/screens";
import {
  CritterDetail, CritterEdit, Critters, Gear, GearDetail, GearEdit, GearService, GearUsage, SightingEdit, TripEdit, TripLogbook,
  Trips, type TripSeed,
} from "../records/screens";
import { newTrip } from "../records/tripRules";
import {
  afterRestore, batchSaved, changeLogbook, detailsSaved, diveAdded, diveDeleted, tripDeleted,
} from "./frameState";
import { diveSections } from "./diveSections";
import { JournalHome } from "./journal/JournalHome";
import type { AccountLogbookEntry } from "./navigation";
import type { CommonScreenProps } from "./screenProps";
import { type Frame, siteOf } from "./useFrame";
import type { ImportFlow } from "./useImportFlow";

export interface ScreenProps {
  frame: Frame;
  imports: ImportFlow;
  logbookName: string;
  syncStatus: string;
}

const byId = <T extends { id: string }>(list: readonly T[], id: string | null | undefined): T | undefined =>
  id == null ? undefined : list.find((entry) => entry.id === id);

export function Screen({ frame, imports, logbookName, syncStatus }: ScreenProps) {
  const { state, navigate, show, update, saved } = frame;
  const { snapshot } = state;
  const common: CommonScreenProps = {
    snapshot, busy: frame.busy.value, syncing: frame.syncing.value, onBusy: frame.busy.set, onDirty: frame.dirty.set,
    onRefresh: frame.refresh, onSaved: saved,
  };
  const adopt = (change: (snapshot: Snapshot) => void) => (next: Snapshot) => change(next);
  const journal = (
    <JournalHome
      snapshot={snapshot}
      busy={common.busy}
      onOpenDive={(id) => void navigate("Dive", id)}
      onWriteStory={(id) => void navigate("Editor", id)}
      onImport={() => void navigate("ComputerImport")}
      onAddDive={() => void navigate("DiveNew")}
      onLogbook={() => void navigate("Logbook")}
      onTrips={() => void navigate("Trips")}
      onStories={() => void navigate("Stories")}
      onEditContent={(seed) => void frame.editContent(seed)}
    />
  );
  const openDive = (id: string, ids?: string[]) => void navigate("Dive", id, undefined, ids ? { ids } : undefined);

  switch (state.view) {
    case "Journal":
      return (
        <>
          {journal}
          <DiveMap records={snapshot.records} onOpenDive={(id) => void navigate("Dive", id)} />
          <section className="journal-trips" aria-label="Trips overview">
            <Trips compact snapshot={snapshot} onOpen={(trip) => void navigate("Trip", trip.id)} onCreate={() => void navigate("TripEdit")}
              onAccount={() => void navigate("Account")} onDive={(id) => void navigate("Dive", id)}
              onEditContent={(seed) => void frame.editContent(seed)} />
            <button type="button" onClick={() => void navigate("Trips")}>View all trips →</button>
          </section>
          <div className="journal-footer">
            <p className="eyebrow">YOUR LOGBOOK</p>
            <button type="button" onClick={() => void navigate("Logbook")}>Open logbook →</button>
          </div>
        </>
      );
    case "Logbook":
      return (
        <Logbook
          snapshot={snapshot}
          settings={state.diveList}
          onSettings={(diveList) => update((s) => ({ ...s, diveList }))}
          selectedId={state.listSelection}
          onSelect={(listSelection) => update((s) => ({ ...s, listSelection }))}
          busy={common.busy}
          onOpenDive={openDive}
          onAddDive={() => void navigate("DiveNew")}
          onImport={() => void navigate("ComputerImport")}
          onBatchEdit={(ids) => void navigate("BatchEdit", undefined, undefined, { ids })}
          onBatchDelete={(ids) => void navigate("BatchDelete", undefined, undefined, { ids })}
          onGearUsage={(id) => void navigate("GearUsage", id)}
          onOpenCritter={(id) => void navigate("CritterDetail", id)}
          onOpenTrip={(id) => void navigate("Trip", id)}
          deletionControl={(diveId) => (
            <LogDeletion snapshot={snapshot} diveId={diveId} busy={common.busy} onDeleted={(next) => update((s) => diveDeleted(s, next))} />
          )}
        />
      );
    case "Statistics":
      return (
        <Statistics
          records={snapshot.records}
          settings={state.statistics}
          onSettings={(statistics) => update((s) => ({ ...s, statistics }))}
          onOpenDive={openDive}
          onLogbook={() => void navigate("Logbook")}
          onImport={() => void navigate("ComputerImport")}
        />
      );
    case "Dive": {
      const record = byId(snapshot.records, state.selectedDive);
      if (!record) return journal;
      const at = state.diveOrder.indexOf(record.id);
      return (
        <DivePage
          key={record.id}
          {...common}
          record={record}
          previous={at > 0 ? state.diveOrder[at - 1]! : null}
          next={at >= 0 && at + 1 < state.diveOrder.length ? state.diveOrder[at + 1]! : null}
          backView={state.backView}
          onBack={() => void navigate(state.backView)}
          onEdit={(field) => void navigate("DiveEdit", record.id, field)}
          onStory={() => void navigate("Editor", record.id)}
          onTrip={(id) => void navigate("Trip", id)}
          onDive={(id) => void navigate("Dive", id)}
          onDeleted={(next) => update((s) => diveDeleted(s, next))}
          sections={diveSections(record, common, navigate, (next) => update((s) => diveDeleted(s, next)), frame)}
          reserveSync={frame.reserveSync}
          waitForSync={frame.waitForSync}
        />
      );
    }
    case "DiveEdit": {
      const dive = state.frozen.dive;
      if (!dive) return journal;
      return <DiveEdit {...common} dive={dive} focus={state.formFocus} onSaved={adopt((next) => update((s) => detailsSaved(s, next)))}
        onCancel={() => void navigate("Dive", dive.id)} />;
    }
    case "DiveNew":
      return (
        <DiveNew {...common} onSaved={(next, id) => (frame.dirty.set(false), update((s) => diveAdded(s, next, id)))}
          onCancel={() => void navigate("Logbook")} />
      );
    case "GearUsage": {
      const dive = state.frozen.dive;
      if (!dive) return journal;
      return <GearUsage {...common} dive={dive} onSaved={(next) => (saved(next), void show("Dive", dive.id))}
        onCancel={() => void navigate("Dive", dive.id)} />;
    }
    case "BatchEdit":
      return (
        <BatchEdit {...common} diveIds={state.batchIds}
          onSaved={(next) => (frame.dirty.set(false), update((s) => batchSaved(s, next, s.batchIds.length)))}
          onCancel={() => void navigate("Logbook")} />
      );
    case "BatchDelete":
      return (
        <BatchDelete {...common} diveIds={state.batchIds} onReload={frame.refreshed}
          onSaved={(next) => (saved(next), void show("Logbook"))} onCancel={() => void navigate("Logbook")} />
      );
    case "ComputerImport":
      return (
        <ComputerImport records={snapshot.records} onBusy={frame.busy.set} onFile={imports.pick}
          onReview={imports.review} />
      );
    case "ImportPreview":
      if (!state.preparedImport) return journal;
      return (
        <ImportPreview key={state.preparedImport.version} prepared={state.preparedImport} busy={common.busy} error={state.reviewError}
          onImport={() => void imports.commit()} onRefresh={() => void imports.refresh()} onDecisions={imports.decide}
          onCancel={imports.cancel} />
      );
    case "You":
    case "Account": {
      const accountLogbooks = state.accountLogbooks;
      const area = {
        snapshot, busy: common.busy, syncing: common.syncing, syncStatus, logbookName, onBusy: frame.busy.set, onSaved: saved,
        onDirty: frame.dirty.set,
        onBackups: () => void navigate("Backups"),
        // the You screen's way to the account and cloud sync screen, which starts rounds itself
        onSync: () => void navigate("Account"),
        onSwitchLogbook: (logbook: AccountLogbookEntry, siteId: string | null) => {
          if (!accountLogbooks) return;
          frame.busy.set(true);
          // A round of the logbook being left ends before another takes its place, and the switch carries the
          // revision that round left.
          frame.waitForSync()
            .then((latest) => switchAccountLogbook(latest, accountLogbooks.userId, logbook.id, siteId))
            .then((next) => update((s) => changeLogbook(s, next, false)), (reason) => frame.report(failureText(reason)))
            .finally(() => frame.busy.set(false));
        },
        onLogbooksChanged: (userId: string, list: AccountLogbookEntry[]) => update((s) => ({ ...s, accountLogbooks: { userId, list } })),
        onLocalLogbook: adopt((next) => update((s) => changeLogbook(s, next, false))),
        onOpenedLogbook: adopt((next) => update((s) => changeLogbook(s, next, true))),
      };
      if (state.view === "You") return <You {...area} />;
      return (
        <Account {...area} onSync={frame.sync.syncNow} sync={frame.sync} onOpenDive={(id) => void navigate("Dive", id)}
          onOpenSyncItem={(kind, id) => void navigate(kind === "gear" ? "GearDetail" : kind === "critter" ? "CritterDetail" : "Dive", id)} />
      );
    }
    case "Backups":
      return (
        <>
          <button type="button" className="text-button" disabled={common.busy} onClick={() => void navigate("You")}>
            ← You
          </button>
          <Backups logbook={snapshot.logbook ?? null} busy={common.busy} syncing={common.syncing} onBusy={frame.busy.set}
            // opening a backup as a logbook brings another logbook; a restore keeps this one
            onRestored={(next) => update((s) => next.logbook?.id !== s.snapshot.logbook?.id ? changeLogbook(s, next, true) : afterRestore(s, next))} />
        </>
      );
    case "Critters":
      return <Critters snapshot={snapshot} onOpen={(id) => void navigate("CritterDetail", id)}
        onCreate={() => void navigate("CritterEdit")} onSighting={() => void navigate("SightingEdit")} />;
    case "CritterDetail": {
      const critter = byId(snapshot.critters, state.critter);
      if (!critter) return journal;
      const extras = { critterId: critter.id };
      return (
        <CritterDetail critter={critter} snapshot={snapshot} onBack={() => void navigate("Critters")}
          onEdit={() => void navigate("CritterEdit", critter.id)} onSighting={() => void navigate("SightingEdit", undefined, undefined, extras)}
          onEditSighting={(id) => void navigate("SightingEdit", id, undefined, extras)} onDive={(id) => void navigate("Dive", id)}
          onStory={(id) => void navigate("Editor", id)} />
      );
    }
    case "CritterEdit":
    case "SightingEdit": {
      const { diveId, critterId } = state.context;
      const sighting = state.frozen.sighting ?? null;
      const critter = state.view === "CritterEdit" ? state.frozen.critter?.id : (critterId ?? sighting?.critterId);
      // A form returns to the dive it was opened from, else to its critter.
      const back = (go: typeof navigate) => void (diveId ? go("Dive", diveId) : critter ? go("CritterDetail", critter) : go("Critters"));
      const form = { ...common, diveId: diveId ?? null, onSaved: (next: Snapshot) => (saved(next), back(show)), onCancel: () => back(navigate) };
      if (state.view === "CritterEdit") return <CritterEdit {...form} critter={state.frozen.critter ?? null} />;
      return <SightingEdit {...form} sighting={sighting} critterId={critter ?? null}
        onExisting={(id) => void navigate("SightingEdit", id, undefined, state.context)} />;
    }
    case "Gear":
      return <Gear snapshot={snapshot} onOpen={(id) => void navigate("GearDetail", id)} onCreate={() => void navigate("GearEdit")} />;
    case "GearDetail": {
      const item = byId(snapshot.gear, state.gearItem);
      if (!item) return journal;
      return (
        <GearDetail {...common} item={item} onDeleted={(next) => (saved(next), void show("Gear"))} onBack={() => void navigate("Gear")}
          onEdit={() => void navigate("GearEdit", item.id)} onService={() => void navigate("GearService", item.id)}
          onDive={(id) => void navigate("Dive", id)} />
      );
    }
    case "GearEdit": {
      const item = state.frozen.gear ?? null;
      // A new item started from a dive's page returns to that dive.
      const diveId = state.context.diveId;
      const back = (go: typeof navigate) => void (item ? go("GearDetail", item.id) : diveId ? go("Dive", diveId) : go("Gear"));
      return <GearEdit {...common} item={item} seed={(state.gearSeed as object | null) ?? null}
        onSaved={(next) => (saved(next), back(show))} onCancel={() => back(navigate)} />;
    }
    case "GearService": {
      const item = state.frozen.gear;
      if (!item) return journal;
      return <GearService {...common} item={item} onSaved={(next) => (saved(next), void show("GearDetail", item.id))}
        onCancel={() => void navigate("GearDetail", item.id)} />;
    }
    case "Trips":
      return <Trips snapshot={snapshot} onOpen={(trip) => void navigate("Trip", trip.id)} onCreate={() => void navigate("TripEdit")}
        onAccount={() => void navigate("Account")} onDive={(id) => void navigate("Dive", id)} onEditContent={(seed) => void frame.editContent(seed)} />;
    case "TripLogbook": {
      const trip = state.tripLogbookSeed as TripSeed | null;
      if (!trip) return journal;
      return <TripLogbook {...common} assignmentsOnly trip={trip} onSaved={(next) => (saved(next), void show("ContentEditor"))}
        onCancel={() => void navigate("ContentEditor")} />;
    }
    case "ContentEditor": {
      const seed = state.editorSeed;
      if (!seed) return journal;
      const afterTrip = (next: Snapshot) => (frame.dirty.set(false), update((s) => tripDeleted(s, next)));
      // A trip the bound site knows opens on its site page, which leads to its local trip's form; any other
      // opens in the trip form, which returns to the list and holds the trip's deletion.
      if (seed.kind === "trip") {
        return (
          <TripContent key={seed.id} siteId={siteOf(snapshot)} seed={seed} trips={snapshot.trips} onBack={() => void navigate("Trips")}
            onOpen={(next) => void frame.editContent(next)} form={() => (
            <TripEdit {...common} trip={seed.trip ?? { ...newTrip(), id: seed.id }}
              onSaved={(next) => (saved(next), void show("Trips"))} onCancel={() => void navigate("Trips")} onDeleted={afterTrip} />
          )} />
        );
      }
      return (
        <ContentEditor siteId={siteOf(snapshot)} seed={seed} onDirty={frame.dirty.set} onBusy={frame.busy.set}
          onBack={() => void navigate("Stories")} onTripDeleted={afterTrip} />
      );
    }
    case "Editor":
    case "TripEditor": {
      const isTrip = state.view === "TripEditor";
      const subject = isTrip ? byId(snapshot.trips, state.trip) : byId(snapshot.records, state.selectedDive);
      if (!subject) return journal;
      const drafts: { diveId?: string; tripId?: string; source: StoryDocument }[] = isTrip ? snapshot.tripDrafts : snapshot.drafts;
      const draft = drafts.find((entry) => (isTrip ? entry.tripId : entry.diveId) === subject.id)?.source ?? null;
      const title = "name" in subject ? subject.name : subject.sidecar.title;
      const save = (source: unknown) => isTrip
        ? libraryApi.saveTripDraft(snapshot, subject.id, source as StoryDocument)
        : libraryApi.saveDraft(snapshot, subject.id, source as StoryDocument);
      const DraftEditor = isTrip ? TripEditor : Editor;
      return (
        <DraftEditor context={{ title, label: isTrip ? "Trip" : "Dive log", details: "" }} draft={draft} onSave={save} onSaved={saved}
          onRefresh={frame.refresh} busy={common.busy} onDirty={frame.dirty.set} onBusy={frame.busy.set}
          onCloud={(data) => void frame.editContent({ kind: "story", id: crypto.randomUUID(), data })} />
      );
    }
    case "Stories":
      return <Stories snapshot={snapshot} onAccount={() => void navigate("Account")} onDive={(id) => void navigate("Dive", id)}
        onEditContent={(seed) => void frame.editContent(seed)} onOpenDraft={(view, id) => void navigate(view, id)} />;
  }
}
