// The background save of a bound site's stories: every minute, each story copy marked for automatic
// account saves that has changes since its last sync is synced. A failure waits for the next round.

import { accountRequest } from "../account/accountRequest";
import { siteCopies, type WorkingCopy } from "./workingCopy";

export const backgroundSaveInterval = 60_000;

const changed = (copy: WorkingCopy) =>
  copy.kind === "story" && copy.automaticAccountSave && copy.baseRevision !== null &&
  JSON.stringify(copy.data) !== JSON.stringify(copy.baseData);

/** Starts saving the site's stories to the account; the answer stops it. */
export function startBackgroundAccountSave(siteId: string): () => void {
  let stopped = false;
  let running = false;
  const round = async () => {
    if (running || stopped) return;
    running = true;
    try {
      for (const copy of (await siteCopies(siteId)).filter(changed)) {
        if (stopped) break;
        await accountRequest({ kind: "syncContent", contentKind: "story", id: copy.id }).catch(() => undefined);
      }
    } catch {
      // The list could not be read: the next round tries again.
    } finally {
      running = false;
    }
  };
  const timer = setInterval(() => void round(), backgroundSaveInterval);
  return () => {
    stopped = true;
    clearInterval(timer);
  };
}
