// Which of a dive's recordings the selector offers: one per source, with the other recordings of a source
// kept as retained versions. Labels must tell apart sources that read alike, so equal labels get a number.

import { identityRecording, primaryRecording, type DiveRecord, type ProfileDocument, type Recording, recordingsOf } from "../model";
import { formatRecordingDuration } from "./format";

export const choiceGroups = ["Current dive", "Merged timelines", "Computer recordings", "File imports"] as const;
export type ChoiceGroup = (typeof choiceGroups)[number];

export interface RecordingChoice {
  recording: Recording & { profile: ProfileDocument };
  label: string;
}

export interface RecordingChoices {
  groups: { name: ChoiceGroup; choices: RecordingChoice[] }[];
  retained: RecordingChoice[];
}

export function lastElapsed(profile: ProfileDocument | null | undefined): number {
  const samples = profile?.samples ?? [];
  return samples[samples.length - 1]?.[0] ?? 0;
}

export function recordingLabel(recording: Recording): string {
  const name = recording.sourceKey.startsWith("merged-segments:")
    ? "Merged timeline"
    : recording.device?.model || (recording.source === "file" ? "Imported file" : "Computer recording");
  return `${name} · ${formatRecordingDuration(lastElapsed(recording.profile))}`;
}

function groupOf(recording: Recording, primary: boolean): ChoiceGroup {
  if (primary) return "Current dive";
  if (recording.sourceKey.startsWith("merged-segments:")) return "Merged timelines";
  if (recording.device?.model || recording.source === "device") return "Computer recordings";
  return "File imports";
}

export function recordingChoices(record: DiveRecord): RecordingChoices {
  const withProfile = recordingsOf(record).filter((recording): recording is RecordingChoice["recording"] => !!recording.profile);
  const primaryId = primaryRecording(record)?.id;
  const identityId = identityRecording(record)?.id;
  const sources = new Map<string, RecordingChoice["recording"][]>();
  for (const recording of withProfile) {
    const list = sources.get(recording.sourceKey);
    if (list) list.push(recording);
    else sources.set(recording.sourceKey, [recording]);
  }
  const shown = [...sources.values()].map((members) => {
    const chosen = members.find((recording) => recording.id === primaryId) ?? members[0]!;
    return { chosen, members, label: recordingLabel(chosen), suffix: "" };
  });
  const labelUses = new Map<string, number>();
  for (const entry of shown) labelUses.set(entry.label, (labelUses.get(entry.label) ?? 0) + 1);
  const running = new Map<string, number>();
  for (const entry of shown) {
    if ((labelUses.get(entry.label) ?? 0) < 2) continue;
    const number = (running.get(entry.label) ?? 0) + 1;
    running.set(entry.label, number);
    entry.suffix = ` · Source ${number}`;
  }
  const groups = choiceGroups.map((name) => ({ name, choices: [] as RecordingChoice[] }));
  const retained: RecordingChoice[] = [];
  for (const { chosen, members, label, suffix } of shown) {
    const primary = chosen.id === primaryId;
    groups.find((group) => group.name === groupOf(chosen, primary))!.choices.push({
      recording: chosen, label: `${label}${suffix}${primary ? " · Primary" : ""}`,
    });
    members.filter((recording) => recording !== chosen).forEach((recording, index) => {
      const original = recording.id === identityId ? " · Original import" : "";
      retained.push({ recording, label: `${recordingLabel(recording)}${suffix} · Retained ${index + 1}${original}` });
    });
  }
  return { groups: groups.filter((group) => group.choices.length > 0), retained };
}
