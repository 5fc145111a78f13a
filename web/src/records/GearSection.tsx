// The dive page's "Gear used": the items linked to the dive, and the gear descriptions the dive was
// imported with, each of which can start a new item.

import type { GearItem } from "../library/inventory";
import type { DiveRecord } from "../library/model";
import type { Snapshot } from "../library/snapshot";
import { gearCategoryLabels } from "../library/inventory";
import { itemFromDescription, makerAndModel } from "./gearRules";

export interface GearSectionProps {
  record: DiveRecord;
  snapshot: Snapshot;
  onOpen(gearId: string): void;
  onManage(): void;
  onCreate(seed: Partial<GearItem>): void;
}

export function GearSection({ record, snapshot, onOpen, onManage, onCreate }: GearSectionProps) {
  const linked = snapshot.gear.filter((item) => item.diveIds.includes(record.id));
  const descriptions = record.sidecar.gear;
  return (
    <section className="dive-gear">
      <h2>Gear used</h2>
      {linked.length === 0 ? (
        <p className="muted">No inventory items linked yet.</p>
      ) : (
        <ul>
          {linked.map((item) => (
            <li key={item.id}>
              <button type="button" className="text-button" onClick={() => onOpen(item.id)}>{item.name}</button>{" "}
              <span className="muted">{gearCategoryLabels[item.category]}</span>
            </li>
          ))}
        </ul>
      )}
      <div className="row">
        <button type="button" disabled={snapshot.gear.length === 0} onClick={onManage}>Link existing gear</button>
        <button type="button" onClick={() => onCreate({ diveIds: [record.id] })}>+ Add equipment</button>
      </div>
      {descriptions.length > 0 && (
        <div className="dive-gear-descriptions">
          <h3>Gear descriptions in this export ({descriptions.length})</h3>
          <ul>
            {descriptions.map((entry, index) => (
              <li key={index}>
                <span>{entry.kind}</span> <span className="muted">{makerAndModel({ maker: entry.maker ?? "", model: entry.model ?? "" }, "")}</span>
                {entry.spec ? <span className="muted"> · {entry.spec}</span> : null}{" "}
                <button type="button" onClick={() => onCreate(itemFromDescription(entry, record.id))}>Add as new item</button>
              </li>
            ))}
          </ul>
          <p className="muted">These are recorded descriptions. Link an existing item above, or create a separate inventory item.</p>
        </div>
      )}
    </section>
  );
}
