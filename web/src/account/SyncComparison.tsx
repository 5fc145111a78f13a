// Two dive records side by side: their titles under two labels, a table of their summary values, each
// record's profile with its own choice of recording, and the whole log's details. It only shows; choosing
// a recording changes what is drawn, never a record.

import { useState } from "react";
import { formatDate } from "../preferences/dates";
import { formatWithUnit } from "../preferences/units";
import { type DiveRecord, primaryRecording, recordingsOf } from "../library/model";
import { formatMinutesSeconds } from "../library/profile/format";
import { ProfileSection } from "../library/profile/ProfileSection";

export interface SyncComparisonProps {
  left: DiveRecord;
  right: DiveRecord;
  labels?: readonly [string, string];
  currentDetailsOpen?: boolean;
  /** A recording of `right` to select. */
  rightRecordingId?: string;
}

interface Summary {
  durationSeconds: number | null;
  maxDepthM: number | null;
}

/** The duration and deepest point of one recording, read from its samples. */
function recordingSummary(record: DiveRecord, recordingId: string | undefined): Summary {
  const recording = recordingsOf(record).find((entry) => entry.id === recordingId) ?? primaryRecording(record);
  const profile = recording?.profile;
  if (!profile || !Array.isArray(profile.samples) || profile.samples.length === 0) return { durationSeconds: null, maxDepthM: null };
  const time = profile.columns.indexOf("elapsedSeconds");
  const depth = profile.columns.indexOf("depthM");
  const depths = profile.samples.map((row) => row[depth]).filter((value): value is number => typeof value === "number");
  const last = profile.samples[profile.samples.length - 1]![time];
  return { durationSeconds: typeof last === "number" ? last : null, maxDepthM: depths.length > 0 ? Math.max(...depths) : null };
}

const importSummary = (record: DiveRecord): Summary => ({
  durationSeconds: record.sidecar.dive.durationSeconds, maxDepthM: record.sidecar.dive.maxDepthM,
});

const startText = (record: DiveRecord): string => {
  const local = record.sourceStartedAtLocal ?? record.sidecar.dive.startedAt;
  return `${formatDate(local)} ${local.slice(11, 16)}`;
};

const seconds = (value: number | null): string => (value === null ? "—" : formatMinutesSeconds(value));

function Details({ record }: { record: DiveRecord }) {
  const { dive, site, cylinders } = record.sidecar;
  const rows: [string, string][] = [
    ["Start", startText(record)],
    ["Logbook number", typeof dive.number === "number" ? String(dive.number) : "—"],
    ["Mode", dive.mode],
    ["Site", site?.name ?? "—"],
    ["Cylinders", String(cylinders.length)],
    ["Recordings", String(recordingsOf(record).length)],
    ["Source", record.sourceFileName ?? record.sidecar.provenance?.loggedFrom ?? "—"],
    ["Notes", record.note ?? "—"],
  ];
  return (
    <dl className="comparison-details">
      {rows.map(([name, value]) => (
        <div key={name}><dt>{name}</dt><dd>{value}</dd></div>
      ))}
    </dl>
  );
}

export function SyncComparison({
  left, right, labels = ["On this computer", "In your account"], currentDetailsOpen = false, rightRecordingId,
}: SyncComparisonProps) {
  const [leftChoice, setLeftChoice] = useState(primaryRecording(left)?.id);
  const [rightChoice, setRightChoice] = useState(rightRecordingId ?? primaryRecording(right)?.id);
  const [detailsOpen, setDetailsOpen] = useState(currentDetailsOpen);
  const byRecording = rightRecordingId !== undefined;
  const summaries = byRecording
    ? [recordingSummary(left, leftChoice), recordingSummary(right, rightChoice)]
    : [importSummary(left), importSummary(right)];
  const rows: [string, string, string][] = [
    ["Start", startText(left), startText(right)],
    ["Duration", seconds(summaries[0]!.durationSeconds), seconds(summaries[1]!.durationSeconds)],
    ["Maximum depth", formatWithUnit(summaries[0]!.maxDepthM, "depth"), formatWithUnit(summaries[1]!.maxDepthM, "depth")],
    ["Mode", left.sidecar.dive.mode, right.sidecar.dive.mode],
  ];
  return (
    <div className="sync-comparison">
      <div className="comparison-titles">
        <div><p className="eyebrow">{labels[0]}</p><h3>{left.sidecar.title}</h3></div>
        <div><p className="eyebrow">{labels[1]}</p><h3>{right.sidecar.title}</h3></div>
      </div>
      <table className="comparison-table">
        <thead><tr><th scope="col">Value</th><th scope="col">{labels[0]}</th><th scope="col">{labels[1]}</th></tr></thead>
        <tbody>
          {rows.map(([name, a, b]) => (
            <tr key={name}><th scope="row">{name}</th><td>{a}</td><td>{b}</td></tr>
          ))}
        </tbody>
      </table>
      <div className="comparison-profiles">
        <ProfileSection record={left} chosenId={leftChoice} onChoose={setLeftChoice} />
        <ProfileSection record={right} chosenId={rightChoice} onChoose={setRightChoice} />
      </div>
      <details open={detailsOpen} onToggle={(event) => setDetailsOpen((event.currentTarget as HTMLDetailsElement).open)}>
        <summary>Log details</summary>
        <div className="comparison-titles">
          <Details record={left} />
          <Details record={right} />
        </div>
      </details>
    </div>
  );
}
