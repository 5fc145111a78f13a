// The form frame every record form runs in: the record's image kept when the form opens and compared
// before saving, the unsaved mark, one save at a time, and the refresh that keeps what was typed.

import { useEffect, useRef, useState } from "react";
import { failureText } from "../errors";
import { native } from "../invoke";
import type { Snapshot } from "../library/snapshot";
import type { CommonScreenProps } from "../frame/screenProps";

export interface FrameTexts {
  changed: string;
  refreshed: string;
  saving: string;
}

export const itemTexts: FrameTexts = {
  changed: "This item changed during sync. Reopen it to review the latest version before saving. Your edits are still shown here.",
  refreshed: "Library refreshed. Your edits are kept; try saving again.",
  saving: "Saving…",
};

export const tripTexts: FrameTexts = {
  changed: "This trip changed during sync. Reopen it before saving. Your edits are still shown here.",
  refreshed: "Library refreshed. Your trip edits are kept; try saving again.",
  saving: "Working…",
};

export const refreshKeepingEdits = "Refresh library, keep edits";
export const finishingSync = "Finishing sync…";
export const finishingSyncHint = "Finishing the current sync checkpoint. You can keep editing or cancel.";

/** The JSON image of a record as a snapshot holds it; "null" when the record is gone. */
export const imageOf = (value: unknown): string => JSON.stringify(value ?? null);

export type Verdict = "wait" | "changed" | "send";

/** What a submit does: nothing while anything runs, a refusal when the record changed, else the call. */
export function submitVerdict(state: { saving: boolean; busy: boolean; syncing: boolean; kept: string; now: string }): Verdict {
  if (state.saving || state.busy || state.syncing) return "wait";
  return state.kept === state.now ? "send" : "changed";
}

export interface FrameMessage {
  text: string;
  tone: "error" | "notice";
  /** Whether the message offers the refresh that keeps the edits. */
  refresh: boolean;
}

export type FrameProps = Omit<CommonScreenProps, "onSaved"> & { onSaved(snapshot: Snapshot): void };

export interface Frame {
  saving: boolean;
  message: FrameMessage | null;
  submitText: string;
  /** Whether the submit button can be pressed at all (never outside the native app). */
  canSubmit: boolean;
  syncing: boolean;
  texts: FrameTexts;
  /** Marks the page as holding unsaved changes. */
  changed(): void;
  /** Runs the save, unless the frame holds it back; a check the caller throws is shown like a refusal. */
  submit(save: (snapshot: Snapshot) => Promise<Snapshot>): Promise<void>;
  refresh(): Promise<void>;
  /** Shows a sentence of the form's own (a check run before the save). */
  refuse(text: string): void;
  /** Whether the record is still as the form keeps it. */
  unchanged(): boolean;
  /** A write of the form's own that leaves it open: the record as that write stored it becomes the one kept. */
  adopted(snapshot: Snapshot): void;
}

export function useFormFrame(props: FrameProps, image: (snapshot: Snapshot) => string, texts: FrameTexts = itemTexts): Frame {
  const [kept, setKept] = useState(() => image(props.snapshot));
  const [saving, setSaving] = useState(false);
  const [message, setMessage] = useState<FrameMessage | null>(null);
  const running = useRef(false);
  const onDirty = useRef(props.onDirty);
  onDirty.current = props.onDirty;

  // Closing the form clears the mark, whether it saved or not.
  useEffect(() => () => onDirty.current(false), []);

  async function submit(save: (snapshot: Snapshot) => Promise<Snapshot>) {
    const verdict = submitVerdict({
      saving: running.current, busy: props.busy, syncing: props.syncing, kept, now: image(props.snapshot),
    });
    if (verdict === "wait") return;
    if (verdict === "changed") return setMessage({ text: texts.changed, tone: "error", refresh: false });
    running.current = true;
    setSaving(true);
    setMessage(null);
    props.onBusy(true);
    try {
      const next = await save(props.snapshot);
      props.onDirty(false);
      props.onSaved(next);
    } catch (reason) {
      setMessage({ text: failureText(reason), tone: "error", refresh: true });
    } finally {
      running.current = false;
      setSaving(false);
      props.onBusy(false);
    }
  }

  async function refresh() {
    try {
      await props.onRefresh();
      setMessage({ text: texts.refreshed, tone: "notice", refresh: false });
    } catch (reason) {
      setMessage({ text: failureText(reason), tone: "error", refresh: true });
    }
  }

  return {
    saving, message, syncing: props.syncing, texts,
    submitText: saving ? texts.saving : props.syncing ? finishingSync : "",
    canSubmit: native && !saving,
    changed: () => props.onDirty(true),
    submit,
    refresh,
    refuse: (text) => setMessage({ text, tone: "error", refresh: false }),
    unchanged: () => kept === image(props.snapshot),
    adopted: (snapshot) => setKept(image(snapshot)),
  };
}
