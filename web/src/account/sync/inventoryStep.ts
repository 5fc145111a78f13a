// The inventory part of a sync round, after the dives so that the dives its items link have their cloud
// identities: gear with its services and critters with their sightings, item by item (inventoryRound).

import { inventorySender, runInventoryRound } from "./inventoryRound";
import type { RoundStep } from "./types";

export const syncInventory: RoundStep = async (context) => {
  const start = context.snapshot();
  const result = await runInventoryRound(inventorySender(context.send, start), start, {
    adopt: (snapshot) => context.adopt(snapshot),
    checkStop: () => context.checkStop(),
  });
  context.counts.uploaded += result.sent;
  context.counts.downloaded += result.received;
  context.counts.committed += result.committed;
  context.counts.merged += result.merged;
  // An item left for later makes the round one that needs attention; the others are settled.
  for (const item of result.attention) context.fail(item.message);
};
