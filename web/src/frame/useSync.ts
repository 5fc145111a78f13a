// The frame's cloud sync controller: created once, enabled while a loaded library syncs with the account,
// automatic, paused while busy, dirty or on a view where sync may not run, and blocked while busy or dirty.
// An automatic round is due when sync becomes possible, after a change of the library that no round made,
// and after a round that was stopped; a failed round waits for the next change or the diver's "Sync now".
// A round's library replaces the one shown once the round ends.

import { useCallback, useEffect, useRef, useState } from "react";
import { type ControllerState, createSyncController } from "../account/sync/controller";
import { native } from "../invoke";
import type { Snapshot } from "../library/snapshot";
import type { AccountState } from "./navigation";
import { frameSyncStatus, syncsWithCloud, takesRoundLibrary } from "./syncRules";
import type { Flag } from "./useFlag";
import { useFlag } from "./useFlag";
import { isSyncFriendly, type View } from "./views";

export interface FrameSyncInputs {
  loaded: boolean;
  account: AccountState;
  view: View;
  busy: Flag;
  dirty: Flag;
  /** The library shown, as of now. */
  snapshot(): Snapshot;
  /** Shows a round's library in place of the one shown. */
  adopt(snapshot: Snapshot): void;
}

export const unsavedChangesHoldSync = "Save or cancel your unsaved changes, then choose Sync now.";

const idle: ControllerState = { running: false, queued: false, stopped: false, error: null, history: [], reviews: [] };

function useOnline(): boolean {
  const [online, setOnline] = useState(() => navigator.onLine);
  useEffect(() => {
    const update = () => setOnline(navigator.onLine);
    window.addEventListener("online", update);
    window.addEventListener("offline", update);
    return () => {
      window.removeEventListener("online", update);
      window.removeEventListener("offline", update);
    };
  }, []);
  return online;
}

export function useFrameSync(inputs: FrameSyncInputs) {
  const syncing = useFlag();
  const [state, setState] = useState<ControllerState>(idle);
  const online = useOnline();
  const latest = useRef(inputs);
  latest.current = inputs;
  const due = useRef(false);
  const allowed = useRef(false);
  const roundRevision = useRef<number | null>(null);

  const [sync] = useState(() => {
    let ended: Snapshot | null = null;
    let wasRunning = false;
    return createSyncController(() => latest.current.snapshot(), (next) => void (ended = next), {
      enabled: false, automatic: true, paused: true, blocked: false, running: syncing.ref,
      onChange: (next) => {
        if (next.running && !wasRunning) due.current = false;
        if (!next.running && wasRunning && ended !== null) {
          const shown = latest.current.snapshot();
          if (takesRoundLibrary(shown, ended)) {
            roundRevision.current = ended.revision;
            latest.current.adopt(ended);
          }
          ended = null;
        }
        // A stopped round resumes once sync may run again.
        if (next.stopped) due.current = true;
        wasRunning = next.running;
        syncing.set(next.running);
        setState(next);
      },
    });
  });
  const { controller } = sync;

  /** Starts the automatic round's delay when one is due and sync may run. */
  const consider = useCallback(() => {
    if (due.current && allowed.current) controller.schedule();
  }, [controller]);

  const { loaded, account, view, busy, dirty } = inputs;
  const shown = inputs.snapshot();
  const syncs = native && loaded && syncsWithCloud(shown, account);
  const paused = busy.value || dirty.value || !isSyncFriendly(view);
  const blocked = busy.value || dirty.value;
  const enabledBefore = useRef(false);
  const revisionSeen = useRef<number | null>(null);
  useEffect(() => {
    controller.setOptions({ enabled: syncs, paused, blocked });
    if (syncs && !enabledBefore.current) due.current = true;
    enabledBefore.current = syncs;
    if (shown.revision !== revisionSeen.current) {
      if (revisionSeen.current !== null && shown.revision !== roundRevision.current) due.current = true;
      revisionSeen.current = shown.revision;
    }
    allowed.current = syncs && !paused && !blocked;
    consider();
  }, [blocked, consider, controller, paused, shown.revision, syncs]);

  // A frame that goes away leaves no automatic round behind.
  useEffect(() => () => controller.setOptions({ enabled: false, paused: true }), [controller]);

  /** Asks a running round to stop, without waiting for it. */
  const stopSync = useCallback(() => void controller.interrupt(), [controller]);
  /** Asks a running round to stop and resolves once it has, with the library as it then is. */
  const waitForSync = useCallback(async () => {
    await controller.interrupt();
    return latest.current.snapshot();
  }, [controller]);
  /** Holds the controller and stops its round; the release lets a due round start again. */
  const reserveSync = useCallback(() => {
    const release = controller.hold();
    void controller.interrupt();
    return () => {
      release();
      consider();
    };
  }, [consider, controller]);
  /**
   * The diver's "Sync now": a round at once, or next when one runs. Unsaved changes hold every round back, so
   * then it starts none and answers the sentence that says why.
   */
  const syncNow = useCallback((): string | null => {
    if (latest.current.dirty.ref.current) return unsavedChangesHoldSync;
    void controller.sync();
    return null;
  }, [controller]);

  return {
    syncing, state, controller, syncStatus: frameSyncStatus(state, online, syncs), stopSync, waitForSync, reserveSync, syncNow,
  };
}

export type FrameSync = ReturnType<typeof useFrameSync>;
