// Small texts of the profile section that the import and sync review tables share.

import { formatDate } from "../../preferences/dates";

const pad = (n: number) => String(n).padStart(2, "0");

/** Rounded seconds as "mm:ss"; minutes run past 60 (3,725 s is "62:05"). */
export function formatClock(seconds: number): string {
  const whole = Math.max(0, Math.round(seconds));
  return `${pad(Math.floor(whole / 60))}:${pad(whole % 60)}`;
}

export function notRecordedText(): string {
  return "Not recorded";
}

export function formatMinutesSeconds(seconds: number): string {
  const minutes = Math.floor(seconds / 60);
  return `${minutes} min ${Math.round(seconds - minutes * 60)} s`;
}

/** "1h 2m 3s", each part left out when zero; "0s" when all are. */
export function formatRecordingDuration(seconds: number): string {
  const whole = Math.max(0, Math.round(seconds));
  const parts = [[Math.floor(whole / 3600), "h"], [Math.floor((whole % 3600) / 60), "m"], [whole % 60, "s"]] as const;
  const written = parts.filter(([amount]) => amount > 0).map(([amount, suffix]) => `${amount}${suffix}`);
  return written.length > 0 ? written.join(" ") : "0s";
}

export interface IdentityStart {
  startedAt: string;
  sourceStartedAtLocal?: string;
  sourceTimestampOffsetKnown?: boolean | null;
}

/** The start of a recording: its local wall clock when the offset is unknown, else the moment in UTC. */
export function formatIdentityStart(identity: IdentityStart): string {
  let text: string;
  let suffix: string;
  if (identity.sourceTimestampOffsetKnown !== true) {
    text = identity.sourceStartedAtLocal ?? identity.startedAt;
    suffix = "timezone not recorded";
  } else {
    const moment = new Date(identity.startedAt);
    text = Number.isNaN(moment.getTime()) ? identity.startedAt : moment.toISOString();
    suffix = "UTC";
  }
  return `${formatDate(text)} ${text.slice(11, 19)} · ${suffix}`;
}
