// The gear list: the four counts, the filters and one row per kept item.

import { useState } from "react";
import { gearCategoryLabels, type GearItem, gearStatusLabels } from "../library/inventory";
import { formatDate, localDate } from "../preferences/dates";
import { usePreferences } from "../preferences/usePreferences";
import { totalTimeText } from "./diveRules";
import { Choice } from "./FormParts";
import {
  defaultGearFilter, filterGear, type GearFilter, gearCounts, gearShowChoices, gearUsage, makerAndModel, reminderState,
} from "./gearRules";
import type { GearProps } from "./screens";

const categoryChoices = { all: "All categories", ...gearCategoryLabels } as const;

export function Gear({ snapshot, onOpen, onCreate }: GearProps) {
  usePreferences();
  const today = localDate();
  const [filter, setFilter] = useState<GearFilter>(defaultGearFilter);
  const counts = gearCounts(snapshot.gear, today);
  const rows = filterGear(snapshot.gear, filter, today);
  const set = (change: Partial<GearFilter>) => setFilter((current) => ({ ...current, ...change }));

  return (
    <div className="records gear-list">
      <header className="records-heading">
        <div>
          <h1>Your gear</h1>
          <p className="muted">Your equipment, service dates, and dive history.</p>
        </div>
        <button type="button" className="primary" onClick={onCreate}>
          + Add equipment
        </button>
      </header>
      {snapshot.gear.length === 0 ? (
        <div className="empty">
          <h2>No gear added yet</h2>
          <p>
            Add your equipment, keep its service history, and link it to the dives where you used it. Imported gear
            descriptions can help you get started from a dive.
          </p>
          <button type="button" className="text-button" onClick={onCreate}>
            Add your first item →
          </button>
        </div>
      ) : (
        <>
          <dl className="records-counts">
            <Count label="Active items" value={counts.active} />
            <Count label="In service" value={counts.inService} />
            <Count label="Reminders within 30 days / overdue" value={counts.attention} />
            <Count label="Retired items" value={counts.retired} />
          </dl>
          <div className="records-filters">
            <label className="field-label">
              Search equipment
              <input type="search" value={filter.search} placeholder="Name, model, or serial number…"
                onChange={(event) => set({ search: event.target.value })} />
            </label>
            <Choice label="Show" value={filter.show} options={gearShowChoices} onChange={(show) => set({ show })} />
            <Choice label="Category" value={filter.category} options={categoryChoices} onChange={(category) => set({ category })} />
          </div>
          {rows.length === 0 ? (
            <p className="empty">No equipment matches these filters.</p>
          ) : (
            <ul className="records-rows">
              {rows.map((item) => (
                <GearRow key={item.id} item={item} today={today} usage={gearUsage(item, snapshot.records)} onOpen={onOpen} />
              ))}
            </ul>
          )}
        </>
      )}
    </div>
  );
}

export function Count({ label, value }: { label: string; value: number }) {
  return (
    <div>
      <dt>{label}</dt>
      <dd>{value}</dd>
    </div>
  );
}

export function ReminderPill({ item, today }: { item: Pick<GearItem, "status" | "serviceDueOn">; today: string }) {
  const state = reminderState(item, today);
  return <span className={`reminder-pill reminder-${state.tone}`}>{state.label}</span>;
}

export function ItemPicture({ item }: { item: GearItem }) {
  if (item.photoDataUrl) return <img className="record-thumb" src={item.photoDataUrl} alt="" />;
  return <span className="record-thumb record-initial" aria-hidden="true">{gearCategoryLabels[item.category].charAt(0)}</span>;
}

function GearRow({ item, today, usage, onOpen }:
  { item: GearItem; today: string; usage: ReturnType<typeof gearUsage>; onOpen(id: string): void }) {
  return (
    <li className="gear-row">
      <ItemPicture item={item} />
      <div>
        <p className="eyebrow">{gearCategoryLabels[item.category]} · {gearStatusLabels[item.status]}</p>
        <h2>{item.name}</h2>
        <p className="muted">{makerAndModel(item, "Details to add")}</p>
      </div>
      <div>
        <ReminderPill item={item} today={today} />
        {item.serviceDueOn !== "" && <span className="muted"> {formatDate(item.serviceDueOn)}</span>}
        <p className="muted">
          {usage.count}
          {usage.count === 1 ? " dive" : " dives"} · {totalTimeText(usage.totalSeconds)} logged
        </p>
      </div>
      <button type="button" className="text-button" onClick={() => onOpen(item.id)}>
        Open →
      </button>
    </li>
  );
}
